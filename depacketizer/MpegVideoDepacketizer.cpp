#include "depacketizer/MpegVideoDepacketizer.h"

namespace
{
constexpr unsigned kPictureTypeIntra = 1;
constexpr size_t kMaximumUnitSize = 8u * 1024u * 1024u;
constexpr uint8_t kPictureStartCode[] = {0, 0, 1, 0};

// The picture type of the picture header in the data, 0 when it holds none: a decoder that starts
// at a sequence header and an intra picture needs nothing before them.
unsigned FindPictureType(const std::vector<uint8_t> &data)
{
  for (size_t i = 0; i + 6 <= data.size(); i++)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == kPictureStartCode[3])
      return (data[i + 5] >> 3) & 7;
  return 0;
}
} // namespace

void CMpegVideoDepacketizer::ResetUnit()
{
  this->unitOpen = false;
  this->unitDamaged = false;
  this->unitKey = false;
  this->buffer.clear();
}

void CMpegVideoDepacketizer::CompleteUnit()
{
  if (this->unitDamaged)
  {
    CountDroppedUnit();
    ResetUnit();
    return;
  }
  std::vector<uint8_t> unit;
  unit.swap(this->buffer);
  const unsigned timestamp = this->unitTimestamp;
  // The header's picture type, or when it gives none the picture header's own.
  const bool key = this->unitKey || FindPictureType(unit) == kPictureTypeIntra;
  ResetUnit();
  EmitUnit(std::move(unit), timestamp, key);
}

void CMpegVideoDepacketizer::FlushPending()
{
  if (this->unitOpen)
    CompleteUnit();
}

bool CMpegVideoDepacketizer::ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore)
{
  if (lossBefore && this->unitOpen)
    this->unitDamaged = true;
  if (this->unitOpen && packet.timestamp != this->unitTimestamp)
    CompleteUnit();
  if (!this->unitOpen)
  {
    this->unitOpen = true;
    this->unitDamaged = lossBefore;
    this->unitTimestamp = packet.timestamp;
  }
  bool accepted = packet.payloadSize > kSpecificHeaderSize;
  unsigned offset = kSpecificHeaderSize;
  if (accepted)
  {
    const bool extension = (packet.payload[0] & 0x04) != 0;
    const unsigned pictureType = packet.payload[2] & 7;
    if (pictureType == kPictureTypeIntra)
      this->unitKey = true;
    offset += extension ? kExtensionHeaderSize : 0;
    accepted = packet.payloadSize > offset && this->buffer.size() + packet.payloadSize <= kMaximumUnitSize;
  }
  if (!accepted)
    this->unitDamaged = true;
  else if (!this->unitDamaged)
    this->buffer.insert(this->buffer.end(), packet.payload + offset, packet.payload + packet.payloadSize);
  if (packet.marker)
    CompleteUnit();
  return accepted;
}
