#pragma once

// An RTP packet carrying an MPEG-2 transport stream (static payload type 33): the payload is
// whole 188-octet transport-stream packets, passed on as they are.

#include "rtp/RtpPacket.h"

constexpr unsigned MPEG2_TRANSPORT_STREAM_RTP_PAYLOAD_TYPE = 33;

class CMpeg2TransportStreamRtpPacket : public CRtpPacket
{
public:
  CMpeg2TransportStreamRtpPacket() = default;
  ~CMpeg2TransportStreamRtpPacket() override = default;

  bool Parse(const unsigned char *data, unsigned length) override;
};
