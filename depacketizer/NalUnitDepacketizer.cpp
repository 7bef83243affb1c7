/*
 * Builds Annex B access units from the NAL units that the codec classes extract from RTP payloads.
 * Each packet first closes a unit with another timestamp, then is parsed into the open unit, and a
 * set marker bit closes that unit. Any loss or refused payload marks the unit damaged, and it is
 * dropped whole on completion. Parameter sets outlive the units, so they can be put before later
 * key pictures that lack them.
 */
#include "depacketizer/NalUnitDepacketizer.h"

namespace
{
constexpr uint8_t kStartCode[] = {0, 0, 0, 1};

void AppendNal(std::vector<uint8_t> &out, const uint8_t *nal, size_t size)
{
  out.insert(out.end(), kStartCode, kStartCode + sizeof(kStartCode));
  out.insert(out.end(), nal, nal + size);
}
} // namespace

void CNalUnitDepacketizer::SetInitialParameterSet(const std::vector<uint8_t> &nal)
{
  // The size check must come first, because finding the role reads the NAL header.
  if (nal.size() < GetNalHeaderSize() || GetNalRole(nal.data()) != NalRole::ParameterSet)
    return;
  this->parameterSets[GetParameterSetKind(nal.data())].push_back(nal);
}

bool CNalUnitDepacketizer::ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore)
{
  // Lost packets may have been the end of the open unit or the start of the next one: both are
  // incomplete, so both are dropped.
  if (lossBefore && this->unitOpen)
    this->unitDamaged = true;
  if (this->unitOpen && packet.timestamp != this->unitTimestamp)
    CompleteUnit();
  if (!this->unitOpen)
  {
    OpenUnit(packet.timestamp);
    this->unitDamaged = lossBefore;
  }
  bool accepted = true;
  // The rest of a damaged unit is skipped without parsing and reported as accepted; the unit is
  // still closed by its marker or the next timestamp.
  if (!this->unitDamaged)
  {
    // Empty payloads are stopped here, since a parser may read the first octet at once.
    accepted = packet.payloadSize > 0 && ParsePayload(packet.payload, packet.payloadSize);
    if (!accepted)
      this->unitDamaged = true;
  }
  if (packet.marker)
    CompleteUnit();
  return accepted;
}

void CNalUnitDepacketizer::FlushPending()
{
  if (this->unitOpen)
    CompleteUnit();
}

void CNalUnitDepacketizer::OpenUnit(unsigned timestamp)
{
  ResetUnit();
  this->unitOpen = true;
  this->unitTimestamp = timestamp;
}

// Clears the open fragment too, so none carries over into the next unit. The known parameter sets
// are left alone.
void CNalUnitDepacketizer::ResetUnit()
{
  this->unitOpen = false;
  this->unitDamaged = false;
  this->unitKey = false;
  this->unitParameterSets = 0;
  this->unitBody.clear();
  this->inFragment = false;
  this->fragment.clear();
}

void CNalUnitDepacketizer::CompleteUnit()
{
  // A NAL unit whose last fragment never came makes the unit incomplete.
  if (this->inFragment)
    this->unitDamaged = true;
  if (this->unitDamaged)
  {
    CountDroppedUnit();
    ResetUnit();
    return;
  }
  // A unit that held nothing but delimiters ends here, without being counted as dropped.
  if (this->unitBody.empty())
  {
    ResetUnit();
    return;
  }
  std::vector<uint8_t> out;
  const std::vector<uint8_t> &delimiter = GetDelimiter();
  out.reserve(this->unitBody.size() + delimiter.size() + 64);
  AppendNal(out, delimiter.data(), delimiter.size());
  // If even one kind is missing, the known sets of all kinds are inserted in kind order. An H.265
  // key unit with only its own SPS thus gets VPS, SPS and PPS ahead of it.
  if (this->unitKey && LacksParameterSets())
    for (unsigned kind = 0; kind < GetParameterSetKinds(); kind++)
      for (const std::vector<uint8_t> &set : this->parameterSets[kind])
        AppendNal(out, set.data(), set.size());
  out.insert(out.end(), this->unitBody.begin(), this->unitBody.end());
  // Both values are saved before the reset, which clears the key flag.
  const unsigned timestamp = this->unitTimestamp;
  const bool key = this->unitKey;
  ResetUnit();
  EmitUnit(std::move(out), timestamp, key);
}

bool CNalUnitDepacketizer::LacksParameterSets() const
{
  // One bit per kind: two kinds give mask 3, three give 7.
  const unsigned all = (1u << GetParameterSetKinds()) - 1;
  return (this->unitParameterSets & all) != all;
}

void CNalUnitDepacketizer::RememberParameterSet(const uint8_t *nal, unsigned size)
{
  const unsigned kind = GetParameterSetKind(nal);
  const unsigned bit = 1u << kind;
  // The first set of a kind in a unit replaces the ones known so far; later ones join it.
  std::vector<std::vector<uint8_t>> &sets = this->parameterSets[kind];
  // Clearing only on the first set of a kind lets one unit carry several, such as two PPS with
  // different ids.
  if ((this->unitParameterSets & bit) == 0)
    sets.clear();
  this->unitParameterSets |= bit;
  // A stream that repeats a set within one unit needs it only once before later key pictures.
  const std::vector<uint8_t> set(nal, nal + size);
  for (const std::vector<uint8_t> &known : sets)
    if (known == set)
      return;
  sets.push_back(set);
}

bool CNalUnitDepacketizer::AddNalUnit(const uint8_t *nal, unsigned size)
{
  // A whole NAL unit amid open fragments means the final fragment is missing, so it is refused and
  // the unit becomes damaged.
  if (size < GetNalHeaderSize() || this->inFragment)
    return false;
  if (this->unitBody.size() + size > kMaximumUnitSize)
    return false;
  switch (GetNalRole(nal))
  {
  case NalRole::Delimiter:
    // Accepted but not stored, because CompleteUnit writes its own delimiter first.
    return true;
  case NalRole::ParameterSet:
    RememberParameterSet(nal, size);
    break;
  case NalRole::KeyPicture:
    this->unitKey = true;
    break;
  case NalRole::Other:
    break;
  }
  AppendNal(this->unitBody, nal, size);
  return true;
}

bool CNalUnitDepacketizer::StartFragment(const uint8_t *header, const uint8_t *data, unsigned size)
{
  if (this->inFragment)
    return false;
  this->inFragment = true;
  this->fragment.assign(header, header + GetNalHeaderSize());
  this->fragment.insert(this->fragment.end(), data, data + size);
  return true;
}

bool CNalUnitDepacketizer::ContinueFragment(const uint8_t *data, unsigned size, bool end)
{
  if (!this->inFragment || this->fragment.size() + size > kMaximumUnitSize)
    return false;
  this->fragment.insert(this->fragment.end(), data, data + size);
  if (!end)
    return true;
  // Must be cleared before AddNalUnit, which refuses anything while a fragment is open.
  this->inFragment = false;
  std::vector<uint8_t> nal;
  nal.swap(this->fragment);
  return AddNalUnit(nal.data(), static_cast<unsigned>(nal.size()));
}

bool CNalUnitDepacketizer::AddSizePrefixedNalUnits(const uint8_t *payload, unsigned size, unsigned offset)
{
  if (offset >= size)
    return false;
  while (offset < size)
  {
    if (size - offset < 2)
      return false;
    const unsigned nalSize = (static_cast<unsigned>(payload[offset]) << 8) | payload[offset + 1];
    offset += 2;
    // The size is checked against what remains after its two octets, so a NAL unit cannot reach
    // past the payload. Entries added before a bad one stay in the body, but the refusal makes
    // ProcessPacket mark the whole unit damaged.
    if (nalSize == 0 || nalSize > size - offset)
      return false;
    if (!AddNalUnit(payload + offset, nalSize))
      return false;
    offset += nalSize;
  }
  return true;
}
