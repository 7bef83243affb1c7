/*
 * Sorts H.265 RTP payloads by the type in their two-octet header and feeds the NAL units they hold
 * to the shared base class, which builds the access units. Aggregates are split there, and
 * fragments are joined there after their original header is restored here. The role and kind
 * functions let the base class spot key pictures and keep parameter sets in order.
 */
#include "depacketizer/H265Depacketizer.h"

namespace
{
constexpr unsigned kFirstIrap = 16;
constexpr unsigned kLastIrap = 23;
constexpr unsigned kTypeVps = 32;
constexpr unsigned kTypeSps = 33;
constexpr unsigned kTypePps = 34;
constexpr unsigned kTypeDelimiter = 35;
constexpr unsigned kTypeAggregation = 48;
constexpr unsigned kTypeFragmentation = 49;
constexpr uint8_t kForbiddenBit = 0x80;

unsigned NalType(const uint8_t *nal)
{
  // The type sits above the lowest bit, which belongs to the layer id: 0x40 gives 32, a VPS.
  return (nal[0] >> 1) & 0x3F;
}
} // namespace

CH265Depacketizer::CH265Depacketizer(unsigned clockRate, const std::vector<std::vector<uint8_t>> &parameterSets)
    : CNalUnitDepacketizer(clockRate)
{
  for (const std::vector<uint8_t> &nal : parameterSets)
    SetInitialParameterSet(nal);
}

CNalUnitDepacketizer::NalRole CH265Depacketizer::GetNalRole(const uint8_t *nal) const
{
  const unsigned type = NalType(nal);
  // Every type in the IRAP range counts as a point where decoding can start, not just IDR.
  if (type >= kFirstIrap && type <= kLastIrap)
    return NalRole::KeyPicture;
  if (type == kTypeVps || type == kTypeSps || type == kTypePps)
    return NalRole::ParameterSet;
  if (type == kTypeDelimiter)
    return NalRole::Delimiter;
  return NalRole::Other;
}

unsigned CH265Depacketizer::GetParameterSetKind(const uint8_t *nal) const
{
  // Gives 0, 1 and 2 for VPS, SPS and PPS. Any lower type would wrap to a huge index, so the role
  // must be checked first.
  return NalType(nal) - kTypeVps;
}

const std::vector<uint8_t> &CH265Depacketizer::GetDelimiter() const
{
  // Layer 0, temporal id 0; pic_type 2 (I, P and B slices) and the stop bit.
  static const std::vector<uint8_t> delimiter = {kTypeDelimiter << 1, 0x01, 0x50};
  return delimiter;
}

bool CH265Depacketizer::ParsePayload(const uint8_t *payload, unsigned size)
{
  // The payload header: forbidden bit clear, a temporal id plus one above 0.
  if (size < 2 || (payload[0] & kForbiddenBit) != 0 || (payload[1] & 0x07) == 0)
    return false;
  const unsigned type = NalType(payload);
  if (type < kTypeAggregation)
    return AddNalUnit(payload, size);
  if (type == kTypeAggregation)
    return AddSizePrefixedNalUnits(payload, size, 2);
  if (type == kTypeFragmentation)
    return ParseFragment(payload, size);
  return false;
}

bool CH265Depacketizer::ParseFragment(const uint8_t *payload, unsigned size)
{
  if (size < 3)
    return false;
  const uint8_t fuHeader = payload[2];
  const bool start = (fuHeader & 0x80) != 0;
  const bool end = (fuHeader & 0x40) != 0;
  const unsigned type = fuHeader & 0x3F;
  // A fragment has to carry a plain NAL unit, so the two packet types cannot be nested in it.
  if ((start && end) || type == kTypeAggregation || type == kTypeFragmentation)
    return false;
  if (start)
  {
    // Only the type is replaced; the forbidden bit, layer id and temporal id come from the payload
    // header. For example, 0x62 with FU header 0x93 gives 0x26, type 19.
    const uint8_t header[2] = {static_cast<uint8_t>((payload[0] & 0x81) | (type << 1)), payload[1]};
    return StartFragment(header, payload + 3, size - 3);
  }
  return ContinueFragment(payload + 3, size - 3, end);
}
