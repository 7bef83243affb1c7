/*
 * Sorts each H.264 RTP payload by the NAL type in its first octet and passes it to the shared NAL
 * unit base class, which gathers the access units. Whole NAL units and aggregates go straight in,
 * while fragments first get their NAL header rebuilt. The role and kind functions tell the base
 * class which NAL units are key pictures or parameter sets.
 */
#include "depacketizer/H264Depacketizer.h"

namespace
{
constexpr unsigned kTypeIdr = 5;
constexpr unsigned kTypeSps = 7;
constexpr unsigned kTypePps = 8;
constexpr unsigned kTypeDelimiter = 9;
constexpr unsigned kTypeStapA = 24;
constexpr unsigned kTypeFuA = 28;
constexpr uint8_t kForbiddenBit = 0x80;

unsigned NalType(uint8_t header)
{
  return header & 0x1F;
}
} // namespace

CH264Depacketizer::CH264Depacketizer(unsigned clockRate, const std::vector<std::vector<uint8_t>> &parameterSets)
    : CNalUnitDepacketizer(clockRate)
{
  // The base class calls this class's virtual functions here, which works only because the base
  // constructor has already finished.
  for (const std::vector<uint8_t> &nal : parameterSets)
    SetInitialParameterSet(nal);
}

CNalUnitDepacketizer::NalRole CH264Depacketizer::GetNalRole(const uint8_t *nal) const
{
  switch (NalType(nal[0]))
  {
  case kTypeIdr:
    return NalRole::KeyPicture;
  case kTypeSps:
  case kTypePps:
    return NalRole::ParameterSet;
  case kTypeDelimiter:
    return NalRole::Delimiter;
  default:
    return NalRole::Other;
  }
}

// Kind 0 (SPS) is written out before kind 1 (PPS), which refers to it. Meaningful only for NAL
// units whose role is ParameterSet.
unsigned CH264Depacketizer::GetParameterSetKind(const uint8_t *nal) const
{
  return NalType(nal[0]) == kTypeSps ? 0 : 1;
}

const std::vector<uint8_t> &CH264Depacketizer::GetDelimiter() const
{
  // primary_pic_type 7 (any slice type) and the stop bit.
  static const std::vector<uint8_t> delimiter = {kTypeDelimiter, 0xF0};
  return delimiter;
}

bool CH264Depacketizer::ParsePayload(const uint8_t *payload, unsigned size)
{
  // Reads the first octet unchecked, so the payload must not be empty; ProcessPacket ensures that.
  if ((payload[0] & kForbiddenBit) != 0)
    return false;
  const unsigned type = NalType(payload[0]);
  if (type >= 1 && type <= 23)
    return AddNalUnit(payload, size);
  if (type == kTypeStapA)
    return AddSizePrefixedNalUnits(payload, size, 1);
  if (type == kTypeFuA)
    return ParseFragment(payload, size);
  // 0 and 30-31 are undefined; STAP-B, MTAP16, MTAP24 and FU-B belong to the interleaved mode.
  return false;
}

bool CH264Depacketizer::ParseFragment(const uint8_t *payload, unsigned size)
{
  if (size < 2)
    return false;
  const uint8_t fuHeader = payload[1];
  const bool start = (fuHeader & 0x80) != 0;
  const bool end = (fuHeader & 0x40) != 0;
  if (start && end)
    return false;
  if (start)
  {
    // The NAL header takes its upper three bits from the first octet and its type from the FU
    // header: 0x7C and 0x85 give 0x65, type 5.
    const uint8_t header = static_cast<uint8_t>((payload[0] & 0xE0) | (fuHeader & 0x1F));
    return StartFragment(&header, payload + 2, size - 2);
  }
  return ContinueFragment(payload + 2, size - 2, end);
}
