/*
 * Reads the fragmentation offset from the audio header and returns the payload without that
 * header. Parse refuses a payload too short to hold it.
 */
#include "rtp/MpegAudioRtpPacket.h"

CMpegAudioRtpPacket::CMpegAudioRtpPacket() : fragmentationOffset(RTP_VALUE_NOT_SET)
{
}

void CMpegAudioRtpPacket::Clear()
{
  CRtpPacket::Clear();
  this->fragmentationOffset = RTP_VALUE_NOT_SET;
}

bool CMpegAudioRtpPacket::Parse(const unsigned char *data, unsigned length)
{
  if (!this->ParseWithPayloadType(data, length, MPEG_AUDIO_RTP_PAYLOAD_TYPE))
    return false;
  if (this->payloadSize < MPEG_AUDIO_SPECIFIC_HEADER_SIZE)
  {
    this->Clear();
    return false;
  }
  // The offset is in the third and fourth octets: 00 00 01 A0 gives 416.
  this->fragmentationOffset = ReadUInt16(this->payload + 2);
  return true;
}

const unsigned char *CMpegAudioRtpPacket::GetPayload() const
{
  return (this->payloadSize < MPEG_AUDIO_SPECIFIC_HEADER_SIZE) ? nullptr : this->payload + MPEG_AUDIO_SPECIFIC_HEADER_SIZE;
}

unsigned CMpegAudioRtpPacket::GetPayloadSize() const
{
  // The test keeps the unsigned subtraction from wrapping on a short payload.
  return (this->payloadSize < MPEG_AUDIO_SPECIFIC_HEADER_SIZE) ? 0 : this->payloadSize - MPEG_AUDIO_SPECIFIC_HEADER_SIZE;
}
