/*
 * Leaves the whole parse to ParseWithPayloadType, asking for type 33.
 */
#include "rtp/Mpeg2TransportStreamRtpPacket.h"

bool CMpeg2TransportStreamRtpPacket::Parse(const unsigned char *data, unsigned length)
{
  return this->ParseWithPayloadType(data, length, MPEG2_TRANSPORT_STREAM_RTP_PAYLOAD_TYPE);
}
