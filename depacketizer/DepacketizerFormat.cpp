/*
 * Gathers what a media description says about one payload type: encoding name, clock rate,
 * channels and fmtp parameters. SetFromMediaDescription finds the matching attribute texts and
 * passes them to Set, which splits them, or falls back on the static table when there is no
 * rtpmap. Names are normalised in case on the way in, so later lookups need no care about
 * spelling. The static decoders for base64 and hexadecimal work on parameter values and touch no
 * object state.
 */
#include "depacketizer/DepacketizerFormat.h"

#include "common/StringHelpers.h"
#include "sdp/MediaDescription.h"
#include "sdp/RtpMapAttribute.h"

#include <cctype>
#include <cstring>

namespace
{
// The static payload types (audio/video profile) a server may offer without rtpmap.
struct StaticPayloadType
{
  unsigned payloadType;
  const char *name;
  unsigned clockRate;
  // 0 where the table gives no channel count.
  unsigned channels;
};

constexpr StaticPayloadType kStaticPayloadTypes[] = {
    {0, "PCMU", 8000, 1},   {3, "GSM", 8000, 1},   {4, "G723", 8000, 1},    {5, "DVI4", 8000, 1},
    {6, "DVI4", 16000, 1},  {7, "LPC", 8000, 1},   {8, "PCMA", 8000, 1},    {9, "G722", 8000, 1},
    {10, "L16", 44100, 2},  {11, "L16", 44100, 1}, {12, "QCELP", 8000, 1},  {13, "CN", 8000, 1},
    {14, "MPA", 90000, 0},  {15, "G728", 8000, 1}, {16, "DVI4", 11025, 1},  {17, "DVI4", 22050, 1},
    {18, "G729", 8000, 1},  {25, "CELB", 90000, 0}, {26, "JPEG", 90000, 0}, {28, "NV", 90000, 0},
    {31, "H261", 90000, 0}, {32, "MPV", 90000, 0}, {33, "MP2T", 90000, 0},  {34, "H263", 90000, 0},
};
constexpr unsigned kFirstDynamicPayloadType = 96;

std::string Narrow(const wchar_t *text)
{
  std::string out;
  if (text == nullptr)
    return out;
  // Each character outside ASCII becomes one '?', so it can neither match a name nor pass as a
  // digit.
  for (; *text != L'\0'; text++)
    out += (*text < 0x80) ? static_cast<char>(*text) : '?';
  return out;
}

std::string Trim(const std::string &text)
{
  size_t start = 0;
  size_t end = text.size();
  while (start < end && std::isspace(static_cast<unsigned char>(text[start])))
    start++;
  while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
    end--;
  return text.substr(start, end - start);
}

std::string Upper(std::string text)
{
  for (char &c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text)
{
  for (char &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool ParseUnsigned(const std::string &text, unsigned &value)
{
  // Ten digits cannot overflow the 64-bit sum, so the range check can wait until after the loop:
  // "4294967295" passes here and is refused there. A failure leaves the output value untouched.
  if (text.empty() || text.size() > 10)
    return false;
  uint64_t number = 0;
  for (char c : text)
  {
    if (c < '0' || c > '9')
      return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number > 0x7FFFFFFFu)
    return false;
  value = static_cast<unsigned>(number);
  return true;
}

// 'first second' split at the first space: the payload type and the rest of an rtpmap or fmtp.
bool SplitPayloadType(const std::wstring &value, unsigned &payloadType, std::string &rest)
{
  const std::string text = Narrow(value.c_str());
  const size_t space = text.find(' ');
  // Without a space, find gives npos and substr takes the whole text. '96 H264/90000' gives 96 and
  // "H264/90000".
  if (!ParseUnsigned(text.substr(0, space), payloadType))
    return false;
  rest = (space == std::string::npos) ? std::string() : Trim(text.substr(space + 1));
  return true;
}

int Base64Value(char c)
{
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  // Accepts the standard alphabet and the URL-safe one, which differ only in the characters for 62
  // and 63.
  if (c == '+' || c == '-')
    return 62;
  if (c == '/' || c == '_')
    return 63;
  return -1;
}

int HexValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}
} // namespace

bool CDepacketizerFormat::SetFromMediaDescription(const CMediaDescription *description, unsigned payloadType)
{
  if (description == nullptr)
    return false;
  std::string rtpmap;
  std::string fmtp;
  const CAttributeCollection *attributes = description->GetAttributes();
  for (unsigned i = 0; i < attributes->Count(); i++)
  {
    const CAttribute *attribute = attributes->ItemAt(i);
    if (attribute->GetValue() == nullptr || attribute->GetAttribute() == nullptr)
      continue;
    const std::string name = Narrow(attribute->GetAttribute());
    unsigned attributePayloadType = 0;
    std::string rest;
    // Also passes over attributes whose value does not start with a number, as these belong to no
    // payload type.
    if (!SplitPayloadType(attribute->GetValue(), attributePayloadType, rest) || attributePayloadType != payloadType)
      continue;
    // The first non-empty rtpmap and fmtp of the payload type win; later ones are ignored.
    if (name == "rtpmap" && rtpmap.empty())
      rtpmap = rest;
    else if (name == "fmtp" && fmtp.empty())
      fmtp = rest;
  }
  const CMediaFormatCollection *formats = description->GetMediaFormats();
  bool listed = false;
  for (unsigned i = 0; i < formats->Count(); i++)
    listed = listed || formats->ItemAt(i)->GetPayloadType() == payloadType;
  // An rtpmap alone is not enough: the media description must also list the payload type among its
  // formats.
  if (!listed)
    return false;
  return Set(Narrow(description->GetMediaType()), payloadType, rtpmap, fmtp);
}

bool CDepacketizerFormat::Set(const std::string &mediaType, unsigned payloadType, const std::string &rtpmap, const std::string &fmtp)
{
  this->mediaType = mediaType;
  this->payloadType = payloadType;
  // Clears the results of an earlier call, so that one object can be set again. A false return can
  // still leave some fields filled.
  this->encodingName.clear();
  this->clockRate = 0;
  this->channels = 0;
  this->parameters.clear();
  // Done before the rtpmap is examined, so a static payload type keeps its parameters too.
  ParseParameters(fmtp);
  if (rtpmap.empty())
    return SetStaticPayloadType();
  // "MPEG4-GENERIC/44100/2" gives the name, clock rate 44100 and 2 channels. A text without a
  // slash or without a name before it is refused.
  const size_t slash = rtpmap.find('/');
  if (slash == 0 || slash == std::string::npos)
    return false;
  this->encodingName = Upper(Trim(rtpmap.substr(0, slash)));
  const std::string rest = rtpmap.substr(slash + 1);
  const size_t second = rest.find('/');
  if (!ParseUnsigned(Trim(rest.substr(0, second)), this->clockRate) || this->clockRate == 0)
    return false;
  // An unreadable channel count is treated as not given, whereas a bad clock rate fails the whole
  // format.
  if (second != std::string::npos && !ParseUnsigned(Trim(rest.substr(second + 1)), this->channels))
    this->channels = 0;
  return true;
}

bool CDepacketizerFormat::SetStaticPayloadType()
{
  // Types from 96 on have no fixed meaning and need an rtpmap.
  if (this->payloadType >= kFirstDynamicPayloadType)
    return false;
  for (const StaticPayloadType &entry : kStaticPayloadTypes)
    if (entry.payloadType == this->payloadType)
    {
      this->encodingName = entry.name;
      this->clockRate = entry.clockRate;
      this->channels = entry.channels;
      return true;
    }
  return false;
}

void CDepacketizerFormat::ParseParameters(const std::string &fmtp)
{
  size_t start = 0;
  while (start < fmtp.size())
  {
    size_t end = fmtp.find(';', start);
    if (end == std::string::npos)
      end = fmtp.size();
    const std::string item = fmtp.substr(start, end - start);
    // Only the first '=' separates name and value, so base64 padding at the end of a value
    // survives.
    const size_t equals = item.find('=');
    const std::string name = Lower(Trim(item.substr(0, equals)));
    // A name without '=' is stored with an empty value: GetParameter finds it, but GetNumber fails
    // on it. Repeated names are all stored, and the lookup returns the first.
    if (!name.empty())
      this->parameters.emplace_back(name, equals == std::string::npos ? std::string() : Trim(item.substr(equals + 1)));
    start = end + 1;
  }
}

std::string CDepacketizerFormat::GetDescription() const
{
  std::string text = this->mediaType + " ";
  text += this->encodingName.empty() ? std::to_string(this->payloadType) : this->encodingName;
  if (this->clockRate != 0)
    text += "/" + std::to_string(this->clockRate);
  return text;
}

const std::string *CDepacketizerFormat::GetParameter(const char *name) const
{
  const std::string wanted = Lower(name);
  for (const auto &parameter : this->parameters)
    if (parameter.first == wanted)
      return &parameter.second;
  return nullptr;
}

bool CDepacketizerFormat::GetNumber(const char *name, unsigned defaultValue, unsigned &value) const
{
  const std::string *text = GetParameter(name);
  if (text == nullptr)
  {
    value = defaultValue;
    return true;
  }
  // A present but malformed number is an error and does not fall back to the default.
  return ParseUnsigned(*text, value);
}

bool CDepacketizerFormat::DecodeBase64(const std::string &text, std::vector<uint8_t> &bytes)
{
  bytes.clear();
  uint32_t accumulator = 0;
  unsigned bits = 0;
  size_t padding = 0;
  for (char c : text)
  {
    if (c == '=')
    {
      padding++;
      continue;
    }
    const int value = Base64Value(c);
    // Refuses unknown characters, white space included, and any data after a '='.
    if (value < 0 || padding > 0)
      return false;
    // Octets already emitted may shift out of the top, as only the lowest `bits` bits are still
    // pending. For "TWFu", T (19) and W (22) make 1238 with 12 bits; shifting right by 4 gives 77,
    // 'M', and leaves 4 bits for the next octet.
    accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8)
    {
      bits -= 8;
      bytes.push_back(static_cast<uint8_t>(accumulator >> bits));
    }
  }
  // Six bits left over cannot end a text of whole octets; more than two '=' never occur.
  return bits < 6 && padding <= 2;
}

bool CDepacketizerFormat::DecodeHex(const std::string &text, std::vector<uint8_t> &bytes)
{
  bytes.clear();
  // Two digits make one octet, so an odd length is broken, while an empty text succeeds with no
  // octets.
  if (text.size() % 2 != 0)
    return false;
  for (size_t i = 0; i < text.size(); i += 2)
  {
    const int high = HexValue(text[i]);
    const int low = HexValue(text[i + 1]);
    if (high < 0 || low < 0)
      return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}
