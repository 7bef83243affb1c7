/*
 * Decodes the 4-octet video header at the start of the RTP payload and hides it from readers of
 * the payload. Parse stores the single-bit fields in the shared flags word and the numbers in
 * fields of their own; the motion-vector octet is kept raw and decoded by its getters, which first
 * ask HasMotionVectors whether the picture type gives it a meaning.
 */
#include "rtp/Mpeg1OrMpeg2VideoRtpPacket.h"

CMpeg1OrMpeg2VideoRtpPacket::CMpeg1OrMpeg2VideoRtpPacket()
  : temporalReference(RTP_VALUE_NOT_SET), pictureType(RTP_VALUE_NOT_SET), vectorByte(RTP_VALUE_NOT_SET)
{
}

void CMpeg1OrMpeg2VideoRtpPacket::Clear()
{
  CRtpPacket::Clear();
  this->temporalReference = RTP_VALUE_NOT_SET;
  this->pictureType = RTP_VALUE_NOT_SET;
  this->vectorByte = RTP_VALUE_NOT_SET;
}

bool CMpeg1OrMpeg2VideoRtpPacket::Parse(const unsigned char *data, unsigned length)
{
  if (!this->ParseWithPayloadType(data, length, MPEG1_OR_MPEG2_VIDEO_RTP_PAYLOAD_TYPE))
    return false;
  // The header is read as one 32-bit number below, so a shorter payload is refused first, and
  // Clear drops what the RTP parse had already stored.
  if (this->payloadSize < MPEG_VIDEO_SPECIFIC_HEADER_SIZE)
  {
    this->Clear();
    return false;
  }

  // For example, 0x00053A13 gives temporal reference 5, picture type 2, vector octet 0x13, and the
  // flags for sequence header, beginning of slice and end of slice (bits 13, 12 and 11).
  const unsigned header = ReadUInt32(this->payload);
  constexpr struct
  {
    unsigned bit;
    unsigned flag;
  } kFlagBits[] = {
    {26, MPEG_VIDEO_RTP_PACKET_FLAG_MPEG2_SPECIFIC_HEADER_EXTENSION},
    {15, MPEG_VIDEO_RTP_PACKET_FLAG_ACTIVE_N},
    {14, MPEG_VIDEO_RTP_PACKET_FLAG_NEW_PICTURE_HEADER},
    {13, MPEG_VIDEO_RTP_PACKET_FLAG_SEQUENCE_HEADER_PRESENT},
    {12, MPEG_VIDEO_RTP_PACKET_FLAG_BEGINNING_OF_SLICE},
    {11, MPEG_VIDEO_RTP_PACKET_FLAG_END_OF_SLICE},
  };
  for (const auto &entry : kFlagBits)
    if ((header & (1u << entry.bit)) != 0)
      this->flags |= entry.flag;
  this->temporalReference = (header >> 16) & 0x3FF;
  this->pictureType = (header >> 8) & 0x07;
  this->vectorByte = header & 0xFF;
  return true;
}

const unsigned char *CMpeg1OrMpeg2VideoRtpPacket::GetPayload() const
{
  // Tests the raw payloadSize field, as GetPayloadSize does, so pointer and size agree: a payload
  // of exactly 4 octets gives a non-null pointer with size 0.
  return (this->payloadSize < MPEG_VIDEO_SPECIFIC_HEADER_SIZE) ? nullptr : this->payload + MPEG_VIDEO_SPECIFIC_HEADER_SIZE;
}

unsigned CMpeg1OrMpeg2VideoRtpPacket::GetPayloadSize() const
{
  return (this->payloadSize < MPEG_VIDEO_SPECIFIC_HEADER_SIZE) ? 0 : this->payloadSize - MPEG_VIDEO_SPECIFIC_HEADER_SIZE;
}

unsigned CMpeg1OrMpeg2VideoRtpPacket::GetTemporalReference() const
{
  return this->temporalReference;
}

unsigned CMpeg1OrMpeg2VideoRtpPacket::GetPictureType() const
{
  return this->pictureType;
}

bool CMpeg1OrMpeg2VideoRtpPacket::HasMotionVectors() const
{
  // The unset value, all bits set, fails the upper bound, so a cleared packet has no motion
  // vectors.
  return this->pictureType >= 1 && this->pictureType <= 4;
}

bool CMpeg1OrMpeg2VideoRtpPacket::IsFullPelBackwardVector() const
{
  return this->HasMotionVectors() && (this->vectorByte & 0x80) != 0;
}

unsigned CMpeg1OrMpeg2VideoRtpPacket::GetBackwardFCode() const
{
  // The mask drops the full-pel bit above the code: 0x93 shifts to 9 and yields 1, while 0x13
  // yields 1 directly.
  return this->HasMotionVectors() ? (this->vectorByte >> 4) & 0x07 : RTP_VALUE_NOT_SET;
}

bool CMpeg1OrMpeg2VideoRtpPacket::IsFullPelForwardVector() const
{
  return this->HasMotionVectors() && (this->vectorByte & 0x08) != 0;
}

unsigned CMpeg1OrMpeg2VideoRtpPacket::GetForwardFCode() const
{
  return this->HasMotionVectors() ? this->vectorByte & 0x07 : RTP_VALUE_NOT_SET;
}

bool CMpeg1OrMpeg2VideoRtpPacket::IsMpeg2SpecificHeaderExtension() const
{
  return this->IsSetFlags(MPEG_VIDEO_RTP_PACKET_FLAG_MPEG2_SPECIFIC_HEADER_EXTENSION);
}

bool CMpeg1OrMpeg2VideoRtpPacket::IsActiveN() const
{
  return this->IsSetFlags(MPEG_VIDEO_RTP_PACKET_FLAG_ACTIVE_N);
}

bool CMpeg1OrMpeg2VideoRtpPacket::IsNewPictureHeader() const
{
  return this->IsSetFlags(MPEG_VIDEO_RTP_PACKET_FLAG_NEW_PICTURE_HEADER);
}

bool CMpeg1OrMpeg2VideoRtpPacket::IsSequenceHeaderPresent() const
{
  return this->IsSetFlags(MPEG_VIDEO_RTP_PACKET_FLAG_SEQUENCE_HEADER_PRESENT);
}

bool CMpeg1OrMpeg2VideoRtpPacket::IsBeginningOfSlice() const
{
  return this->IsSetFlags(MPEG_VIDEO_RTP_PACKET_FLAG_BEGINNING_OF_SLICE);
}

bool CMpeg1OrMpeg2VideoRtpPacket::IsEndOfSlice() const
{
  return this->IsSetFlags(MPEG_VIDEO_RTP_PACKET_FLAG_END_OF_SLICE);
}
