#pragma once

// MPEG-1/2 video over RTP: a 4-octet header (and a 4-octet MPEG-2 extension when its T bit is
// set) before slices and the headers that precede them. A unit is one picture: the packets of one
// timestamp, ended by the marker bit or a new timestamp. Pictures of type I are key units.

#include "depacketizer/Depacketizer.h"

class CMpegVideoDepacketizer : public CDepacketizer
{
public:
  explicit CMpegVideoDepacketizer(unsigned clockRate) : CDepacketizer(clockRate) {}

  CodecKind GetCodecKind() const override { return CodecKind::MpegVideo; }

  static constexpr unsigned kSpecificHeaderSize = 4;
  static constexpr unsigned kExtensionHeaderSize = 4;

protected:
  bool ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore) override;
  void FlushPending() override;

private:
  void CompleteUnit();
  void ResetUnit();

  bool unitOpen = false;
  bool unitDamaged = false;
  bool unitKey = false;
  unsigned unitTimestamp = 0;
  std::vector<uint8_t> buffer;
};
