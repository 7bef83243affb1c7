#pragma once

// An RTP packet carrying MPEG-1 or MPEG-2 video (static payload type 32). The payload starts with
// a 4-octet video-specific header, which the payload getters skip; when that header announces an
// MPEG-2 extension, the extension's 4 octets stay at the start of the returned payload.

#include "rtp/RtpPacket.h"

constexpr unsigned MPEG1_OR_MPEG2_VIDEO_RTP_PAYLOAD_TYPE = 32;
constexpr unsigned MPEG_VIDEO_SPECIFIC_HEADER_SIZE = 4;

constexpr unsigned MPEG_VIDEO_RTP_PACKET_FLAG_MPEG2_SPECIFIC_HEADER_EXTENSION = 0x00000008u;
constexpr unsigned MPEG_VIDEO_RTP_PACKET_FLAG_ACTIVE_N = 0x00000010u;
constexpr unsigned MPEG_VIDEO_RTP_PACKET_FLAG_NEW_PICTURE_HEADER = 0x00000020u;
constexpr unsigned MPEG_VIDEO_RTP_PACKET_FLAG_SEQUENCE_HEADER_PRESENT = 0x00000040u;
constexpr unsigned MPEG_VIDEO_RTP_PACKET_FLAG_BEGINNING_OF_SLICE = 0x00000080u;
constexpr unsigned MPEG_VIDEO_RTP_PACKET_FLAG_END_OF_SLICE = 0x00000100u;

class CMpeg1OrMpeg2VideoRtpPacket : public CRtpPacket
{
public:
  CMpeg1OrMpeg2VideoRtpPacket();
  ~CMpeg1OrMpeg2VideoRtpPacket() override = default;

  void Clear() override;
  bool Parse(const unsigned char *data, unsigned length) override;
  const unsigned char *GetPayload() const override;
  unsigned GetPayloadSize() const override;

  virtual unsigned GetTemporalReference() const;
  virtual unsigned GetPictureType() const;
  // The motion-vector fields hold something only for picture types 1 to 4; otherwise the flags
  // read false and the codes all bits set.
  virtual bool IsFullPelBackwardVector() const;
  virtual unsigned GetBackwardFCode() const;
  virtual bool IsFullPelForwardVector() const;
  virtual unsigned GetForwardFCode() const;
  virtual bool IsMpeg2SpecificHeaderExtension() const;
  virtual bool IsActiveN() const;
  virtual bool IsNewPictureHeader() const;
  virtual bool IsSequenceHeaderPresent() const;
  virtual bool IsBeginningOfSlice() const;
  virtual bool IsEndOfSlice() const;

protected:
  bool HasMotionVectors() const;

  unsigned temporalReference;
  unsigned pictureType;
  unsigned vectorByte;
};
