/*
 * Parses an MPEG-4 AudioSpecificConfig field by field from a shared bit reader, so each step must
 * consume exactly its own bits before the next one starts. On success the reader stands right
 * behind the general audio part, where a caller can read on. A failure leaves the fields partly
 * overwritten, so the getters are meaningful only after Parse has answered true.
 */
#include "depacketizer/AudioSpecificConfig.h"

namespace
{
constexpr unsigned kObjectTypeSbr = 5;
constexpr unsigned kObjectTypePs = 29;
constexpr unsigned kObjectTypeEscape = 31;
constexpr unsigned kExplicitFrequency = 15;

constexpr unsigned kSamplingFrequencies[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                             22050, 16000, 12000, 11025, 8000,  7350};

// The object types whose configuration is the general audio one, as ADTS frames carry them:
// AAC main, LC, SSR, LTP.
bool IsAdtsObjectType(unsigned type)
{
  // An ADTS header stores the object type minus one in two bits, so only 1 to 4 fit.
  return type >= 1 && type <= 4;
}
} // namespace

unsigned CAudioSpecificConfig::GetSamplingFrequency() const
{
  // Unchecked lookup: a refused index stays in the field, so call this only after a successful
  // Parse.
  return kSamplingFrequencies[this->samplingFrequencyIndex];
}

unsigned CAudioSpecificConfig::ReadObjectType(CBitReader &reader)
{
  const unsigned type = reader.Read(5);
  // The value 31 means that six more bits follow: 31 then 10 gives type 42.
  return type == kObjectTypeEscape ? 32 + reader.Read(6) : type;
}

bool CAudioSpecificConfig::ReadSamplingFrequencyIndex(CBitReader &reader, unsigned &index, std::wstring &reason)
{
  index = reader.Read(4);
  if (index == kExplicitFrequency)
  {
    reason = L"an explicit sampling frequency, which ADTS and LATM headers here cannot carry";
    return false;
  }
  if (index >= sizeof(kSamplingFrequencies) / sizeof(kSamplingFrequencies[0]))
  {
    reason = L"a reserved sampling frequency index";
    return false;
  }
  return true;
}

bool CAudioSpecificConfig::Parse(CBitReader &reader, std::wstring &reason)
{
  // The octets 12 10 (hex) split into 00010, 0100, 0010 and three zero flags: type 2, index 4
  // (44100 Hz), two channels, 1024 samples.
  this->objectType = ReadObjectType(reader);
  if (!ReadSamplingFrequencyIndex(reader, this->samplingFrequencyIndex, reason))
    return false;
  this->channelConfiguration = reader.Read(4);
  if (this->objectType == kObjectTypeSbr || this->objectType == kObjectTypePs)
  {
    // Explicit SBR or PS: the extension frequency, then the core coder's object type. The core's
    // own frequency index is the one above.
    unsigned extensionIndex = 0;
    if (!ReadSamplingFrequencyIndex(reader, extensionIndex, reason))
      return false;
    this->objectType = ReadObjectType(reader);
  }
  if (!IsAdtsObjectType(this->objectType))
  {
    reason = L"audio object type " + std::to_wstring(this->objectType) + L" (only AAC main, LC, SSR and LTP are carried)";
    return false;
  }
  if (!ParseGeneralAudioConfig(reader, reason))
    return false;
  // Reads past the end answer 0 rather than fail, so one check after the last field covers them
  // all.
  if (reader.IsOverrun())
  {
    reason = L"a configuration that ends too early";
    return false;
  }
  return true;
}

bool CAudioSpecificConfig::ParseGeneralAudioConfig(CBitReader &reader, std::wstring &reason)
{
  this->frameLength = reader.Read(1) != 0 ? 960 : 1024;
  if (reader.Read(1) != 0)
    reader.Skip(14); // coreCoderDelay
  const bool extension = reader.Read(1) != 0;
  if (this->channelConfiguration == 0)
  {
    reason = L"channel configuration 0 (a program configuration element), which ADTS frames here cannot carry";
    return false;
  }
  if (extension)
    reader.Skip(1); // extensionFlag3 of the four AAC object types
  return true;
}
