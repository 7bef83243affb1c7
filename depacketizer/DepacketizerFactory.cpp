/*
 * Turns a parsed payload format into a ready depacketizer, or into null and a reason. The encoding
 * name selects a creation method, which checks the fmtp parameters it depends on, decodes any
 * parameter sets or configuration, and only then allocates the object. Because every check
 * precedes the allocation, a refusal has nothing to release. The reason is written only on
 * failure, so a caller should judge by the returned pointer and not by the text.
 */
#include "depacketizer/DepacketizerFactory.h"

#include "depacketizer/AacGenericDepacketizer.h"
#include "depacketizer/AacLatmDepacketizer.h"
#include "depacketizer/H264Depacketizer.h"
#include "depacketizer/H265Depacketizer.h"
#include "depacketizer/MpegAudioDepacketizer.h"
#include "depacketizer/MpegVideoDepacketizer.h"

#include <cctype>

namespace
{
// The widest AU header field the reader takes in one read.
constexpr unsigned kMaximumFieldBits = 32;
// Serves both as the default when streamtype is absent and as the value that generic mode
// requires.
constexpr unsigned kAacStreamType = 5;

std::wstring Widen(const std::string &text)
{
  // Widens char by char without decoding, which is exact for ASCII text only.
  return std::wstring(text.begin(), text.end());
}

bool SameText(const std::string &a, const char *b)
{
  size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  // Both texts must end together, otherwise a mere prefix such as "AAC" would match "AAC-hbr".
  return i == a.size() && b[i] == '\0';
}

// The base64 texts of a comma list ('Z0LA,aMuM') as NAL units; false for a broken one.
bool DecodeParameterSets(const std::string *list, std::vector<std::vector<uint8_t>> &sets)
{
  // An absent parameter is no error: the sets may simply not be announced in the description.
  if (list == nullptr)
    return true;
  size_t start = 0;
  // The comparison includes the size so that an empty text or a trailing comma still makes one
  // pass, with an empty item that is skipped. The step past the end then stops the loop.
  while (start <= list->size())
  {
    size_t end = list->find(',', start);
    if (end == std::string::npos)
      end = list->size();
    const std::string item = list->substr(start, end - start);
    if (!item.empty())
    {
      std::vector<uint8_t> nal;
      if (!CDepacketizerFormat::DecodeBase64(item, nal) || nal.empty())
        return false;
      // Appends without clearing, which lets a caller collect several lists in one vector. After a
      // failure the sets decoded so far remain in it.
      sets.push_back(std::move(nal));
    }
    start = end + 1;
  }
  return true;
}

bool NumberParameter(const CDepacketizerFormat &format, const char *name, unsigned defaultValue, unsigned maximum, unsigned &value,
                     std::wstring &reason)
{
  // GetNumber accepts an absent parameter with its default, and the defaults passed in this code
  // lie within their maximum. So a failure means that the parameter exists, which the dereference
  // in the reason text relies on. A new caller must keep its default within the maximum too.
  if (format.GetNumber(name, defaultValue, value) && value <= maximum)
    return true;
  reason = Widen(format.GetEncodingName()) + L" " + Widen(name) + L"=" + Widen(*format.GetParameter(name)) + L" is not usable";
  return false;
}

bool HexConfig(const CDepacketizerFormat &format, std::vector<uint8_t> &bytes, std::wstring &reason)
{
  const std::string *config = format.GetParameter("config");
  // A missing config and an empty one ("config=") are refused alike, since an empty text would
  // otherwise decode successfully to no octets.
  if (config == nullptr || config->empty())
  {
    reason = Widen(format.GetEncodingName()) + L" without config cannot be carried";
    return false;
  }
  if (!CDepacketizerFormat::DecodeHex(*config, bytes))
  {
    reason = Widen(format.GetEncodingName()) + L" config=" + Widen(*config) + L" is not hexadecimal";
    return false;
  }
  return true;
}
} // namespace

CDepacketizer *CDepacketizerFactory::CreateDepacketizer(const CMediaDescription *description, unsigned payloadType, std::wstring &reason)
{
  CDepacketizerFormat format;
  if (!format.SetFromMediaDescription(description, payloadType))
  {
    reason = L"payload type " + std::to_wstring(payloadType) + L" has no usable rtpmap";
    return nullptr;
  }
  return CreateDepacketizer(format, reason);
}

CDepacketizer *CDepacketizerFactory::CreateDepacketizer(const CDepacketizerFormat &format, std::wstring &reason)
{
  // The comparisons are case-sensitive: the format stores names from an rtpmap in upper case, and
  // its static table is written that way. A new name here must be in upper case as well.
  const std::string &name = format.GetEncodingName();
  if (name == "H264")
    return CreateH264(format, reason);
  if (name == "H265")
    return CreateH265(format, reason);
  if (name == "MPEG4-GENERIC")
    return CreateAacGeneric(format, reason);
  if (name == "MP4A-LATM")
    return CreateAacLatm(format, reason);
  if (name == "MPA")
    return new CMpegAudioDepacketizer(format.GetClockRate());
  if (name == "MPV")
    return new CMpegVideoDepacketizer(format.GetClockRate());
  reason = L"no depacketizer for " + Widen(format.GetDescription());
  return nullptr;
}

CDepacketizer *CDepacketizerFactory::CreateH264(const CDepacketizerFormat &format, std::wstring &reason)
{
  unsigned mode = 0;
  // The maximum admits 2 although it is refused below, so that interleaved mode gets its own
  // reason instead of "is not usable".
  if (!NumberParameter(format, "packetization-mode", 0, 2, mode, reason))
    return nullptr;
  if (mode == 2)
  {
    reason = L"H264 packetization-mode 2 (interleaved) is not supported";
    return nullptr;
  }
  std::vector<std::vector<uint8_t>> sets;
  if (!DecodeParameterSets(format.GetParameter("sprop-parameter-sets"), sets))
  {
    reason = L"H264 sprop-parameter-sets is not base64";
    return nullptr;
  }
  return new CH264Depacketizer(format.GetClockRate(), sets);
}

CDepacketizer *CDepacketizerFactory::CreateH265(const CDepacketizerFormat &format, std::wstring &reason)
{
  unsigned donDifference = 0;
  // An absent parameter counts as 0, meaning that packets arrive in decoding order. Any accepted
  // value above 0 is refused below.
  if (!NumberParameter(format, "sprop-max-don-diff", 0, 32767, donDifference, reason))
    return nullptr;
  if (donDifference > 0)
  {
    reason = L"H265 with decoding-order numbers (sprop-max-don-diff above 0) is not supported";
    return nullptr;
  }
  std::vector<std::vector<uint8_t>> sets;
  // All three lists go into one vector, in the order VPS, SPS, PPS, whatever their order in the
  // fmtp.
  for (const char *name : {"sprop-vps", "sprop-sps", "sprop-pps"})
    if (!DecodeParameterSets(format.GetParameter(name), sets))
    {
      reason = L"H265 " + Widen(name) + L" is not base64";
      return nullptr;
    }
  return new CH265Depacketizer(format.GetClockRate(), sets);
}

CDepacketizer *CDepacketizerFactory::CreateAacGeneric(const CDepacketizerFormat &format, std::wstring &reason)
{
  const std::string *mode = format.GetParameter("mode");
  unsigned streamType = kAacStreamType;
  if (!NumberParameter(format, "streamtype", kAacStreamType, 255, streamType, reason))
    return nullptr;
  // The two AAC modes are accepted whatever the streamtype says. Generic mode, or no mode at all,
  // counts as AAC only with stream type 5, which an absent streamtype supplies: an fmtp with
  // neither parameter passes, while mode=generic with streamtype=4 is refused.
  const bool aacMode = mode != nullptr && (SameText(*mode, "AAC-hbr") || SameText(*mode, "AAC-lbr"));
  const bool genericAudio = (mode == nullptr || SameText(*mode, "generic")) && streamType == kAacStreamType;
  if (!aacMode && !genericAudio)
  {
    reason = L"MPEG4-GENERIC mode " + (mode == nullptr ? std::wstring(L"(none)") : Widen(*mode)) + L" with streamtype " +
             std::to_wstring(streamType) + L" is not AAC and cannot be carried";
    return nullptr;
  }
  CAacHeaderLayout layout;
  // Each row ties an fmtp name to the layout field it fills and to its largest usable value, so
  // the loop below reads and checks them all alike. The pointers refer to the local layout, which
  // is copied or read only after the loop has filled it.
  const struct
  {
    const char *name;
    unsigned *field;
    unsigned maximum;
  } fields[] = {
      {"sizelength", &layout.sizeLength, kMaximumFieldBits},
      {"indexlength", &layout.indexLength, kMaximumFieldBits},
      {"indexdeltalength", &layout.indexDeltaLength, kMaximumFieldBits},
      {"ctsdeltalength", &layout.ctsDeltaLength, kMaximumFieldBits},
      {"dtsdeltalength", &layout.dtsDeltaLength, kMaximumFieldBits},
      {"randomaccessindication", &layout.randomAccessIndication, 1},
      {"streamstateindication", &layout.streamStateIndication, kMaximumFieldBits},
      {"auxiliarydatasizelength", &layout.auxiliaryDataSizeLength, kMaximumFieldBits},
      {"constantsize", &layout.constantSize, 8191},
  };
  // An absent width becomes 0, so that field takes no bits in the AU header.
  for (const auto &field : fields)
    if (!NumberParameter(format, field.name, 0, field.maximum, *field.field, reason))
      return nullptr;
  // Without a size field in the headers or a constant size, nothing would tell where an access
  // unit ends.
  if (layout.sizeLength == 0 && layout.constantSize == 0)
  {
    reason = L"MPEG4-GENERIC without sizelength or constantsize cannot be carried";
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!HexConfig(format, bytes, reason))
    return nullptr;
  CBitReader reader(bytes.data(), bytes.size());
  CAudioSpecificConfig config;
  std::wstring why;
  // The parser's reason goes into a separate text because it is only a fragment, completed here to
  // a full sentence.
  if (!config.Parse(reader, why))
  {
    reason = L"MPEG4-GENERIC config with " + why + L" cannot be carried as ADTS";
    return nullptr;
  }
  return new CAacGenericDepacketizer(format.GetClockRate(), config, layout);
}

CDepacketizer *CDepacketizerFactory::CreateAacLatm(const CDepacketizerFormat &format, std::wstring &reason)
{
  // The default is 1, so a description that omits cpresent is refused just like one that says
  // cpresent=1. Only an explicit cpresent=0 goes on to the config.
  unsigned configPresent = 1;
  if (!NumberParameter(format, "cpresent", 1, 1, configPresent, reason))
    return nullptr;
  if (configPresent != 0)
  {
    reason = L"MP4A-LATM with the configuration in the stream (cpresent=1) is not supported";
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  if (!HexConfig(format, bytes, reason))
    return nullptr;
  CLatmStreamMuxConfig config;
  std::wstring why;
  if (!config.Parse(bytes, why))
  {
    reason = L"MP4A-LATM config: " + why;
    return nullptr;
  }
  return new CAacLatmDepacketizer(format.GetClockRate(), config);
}
