/*
 * Gathers MPEG audio packets into units of whole frames, using the frame headers to tell when a
 * unit is complete. A packet at offset 0 starts a unit, and later fragments must continue exactly
 * where the buffer ends. Damage is only marked when found; the unit is dropped and counted once,
 * when it is completed. Free-rate audio cannot be measured, so its units end at the next start,
 * timestamp or flush.
 */
#include "depacketizer/MpegAudioDepacketizer.h"

namespace
{
// Bit rates in kbit/s by version (MPEG-1 or MPEG-2/2.5), layer (I, II, III) and index.
constexpr unsigned kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
constexpr unsigned kSampleRates[3] = {44100, 48000, 32000};
// A unit of audio frames longer than this is broken input, not audio.
constexpr size_t kMaximumUnitSize = 256u * 1024u;
} // namespace

unsigned CMpegAudioDepacketizer::GetFrameSize(const uint8_t *data)
{
  // The frame sync is eleven set bits: the whole first octet and the top three bits of the second.
  if (data[0] != 0xFF || (data[1] & 0xE0) != 0xE0)
    return 0;
  const unsigned version = (data[1] >> 3) & 3; // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const unsigned layerBits = (data[1] >> 1) & 3; // 1: III, 2: II, 3: I
  const unsigned bitRateIndex = data[2] >> 4;
  const unsigned sampleRateIndex = (data[2] >> 2) & 3;
  const unsigned padding = (data[2] >> 1) & 1;
  if (version == 1 || layerBits == 0 || sampleRateIndex == 3)
    return 0;
  const unsigned layer = 4 - layerBits; // 1, 2 or 3
  const bool mpeg1 = version == 3;
  const unsigned bitRate = kBitRates[mpeg1 ? 0 : 1][layer - 1][bitRateIndex] * 1000;
  // Table entries of 0 stand for the free rate (index 0) and the invalid index 15; neither yields
  // a length.
  if (bitRate == 0)
    return 0;
  unsigned sampleRate = kSampleRates[sampleRateIndex];
  if (version == 2)
    sampleRate /= 2;
  else if (version == 0)
    sampleRate /= 4;
  if (layer == 1)
    return (12 * bitRate / sampleRate + padding) * 4;
  const unsigned samples = (layer == 3 && !mpeg1) ? 576 : 1152;
  // Division rounds down before padding is added: MPEG-1 layer III at 128 kbit/s and 44100 Hz
  // gives 144 * 128000 / 44100 = 417 octets, or 418 with padding.
  return samples / 8 * bitRate / sampleRate + padding;
}

bool CMpegAudioDepacketizer::IsWholeFrames(const uint8_t *data, size_t size)
{
  size_t offset = 0;
  while (offset < size)
  {
    // Four octets must remain before a frame header may be read. A frame size of 0 is refused
    // below, so the offset moves forward on each pass.
    if (size - offset < 4)
      return false;
    const unsigned frame = GetFrameSize(data + offset);
    if (frame == 0 || frame > size - offset)
      return false;
    offset += frame;
  }
  return size > 0;
}

void CMpegAudioDepacketizer::CompletePending()
{
  if (!this->pending)
    return;
  // Frames whose headers give their length must fill the unit exactly; free-rate frames carry no
  // length and are taken as they came.
  const bool measurable = this->buffer.size() >= 4 && GetFrameSize(this->buffer.data()) != 0;
  if (measurable && !IsWholeFrames(this->buffer.data(), this->buffer.size()))
    this->pendingDamaged = true;
  if (this->pendingDamaged)
  {
    DropPending();
    return;
  }
  std::vector<uint8_t> unit;
  // The buffer and the pending flag are cleared before the unit is handed on. Each audio unit is
  // emitted as a key unit.
  unit.swap(this->buffer);
  this->pending = false;
  EmitUnit(std::move(unit), this->pendingTimestamp, true);
}

void CMpegAudioDepacketizer::DropPending()
{
  if (this->pending)
    CountDroppedUnit();
  this->pending = false;
  this->pendingDamaged = false;
  this->buffer.clear();
}

void CMpegAudioDepacketizer::FlushPending()
{
  CompletePending();
}

bool CMpegAudioDepacketizer::ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore)
{
  // Loss marks only the unit already open. A packet at offset 0 then completes, and so drops, that
  // unit and starts a clean one.
  if (lossBefore && this->pending)
    this->pendingDamaged = true;
  // The header must be followed by at least one octet of audio. A refused packet also spoils the
  // open unit, since its data may have belonged there.
  if (packet.payloadSize <= kSpecificHeaderSize || packet.payload[0] != 0 || packet.payload[1] != 0)
  {
    if (this->pending)
      this->pendingDamaged = true;
    return false;
  }
  const unsigned offset = (static_cast<unsigned>(packet.payload[2]) << 8) | packet.payload[3];
  const uint8_t *data = packet.payload + kSpecificHeaderSize;
  const unsigned size = packet.payloadSize - kSpecificHeaderSize;
  // Offset 0 ends the previous unit even when the timestamp is unchanged.
  if (offset == 0 || (this->pending && packet.timestamp != this->pendingTimestamp))
    CompletePending();
  if (!this->pending)
  {
    this->pending = true;
    // A fragment other than the first, with nothing before it: its frame's start is gone.
    this->pendingDamaged = offset != 0;
    this->pendingTimestamp = packet.timestamp;
    this->buffer.clear();
  }
  // Fragments must join without gap or overlap: after 1000 octets, the next offset must be 1000.
  if (!this->pendingDamaged && (offset != this->buffer.size() || this->buffer.size() + size > kMaximumUnitSize))
    this->pendingDamaged = true;
  // A damaged unit stays pending and swallows its remaining fragments, so the whole frame counts
  // as one dropped unit.
  if (this->pendingDamaged)
    return true;
  this->buffer.insert(this->buffer.end(), data, data + size);
  // Completing as soon as the frames add up avoids waiting for the next packet.
  if (IsWholeFrames(this->buffer.data(), this->buffer.size()))
    CompletePending();
  return true;
}
