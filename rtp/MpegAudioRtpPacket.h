#pragma once

// An RTP packet carrying MPEG audio (static payload type 14). The payload starts with a 4-octet
// audio-specific header (two zero octets, then the fragmentation offset), which the payload
// getters skip.

#include "rtp/RtpPacket.h"

constexpr unsigned MPEG_AUDIO_RTP_PAYLOAD_TYPE = 14;
constexpr unsigned MPEG_AUDIO_SPECIFIC_HEADER_SIZE = 4;

class CMpegAudioRtpPacket : public CRtpPacket
{
public:
  CMpegAudioRtpPacket();
  ~CMpegAudioRtpPacket() override = default;

  void Clear() override;
  bool Parse(const unsigned char *data, unsigned length) override;
  const unsigned char *GetPayload() const override;
  unsigned GetPayloadSize() const override;

  unsigned GetFragmentationOffset() const { return this->fragmentationOffset; }

protected:
  unsigned fragmentationOffset;
};
