#include "sdp/MediaDescription.h"

#include "common/StringHelpers.h"
#include "sdp/RtpMapAttribute.h"
#include "sdp/SessionTagFactory.h"

#include <climits>
#include <cwchar>
#include <cwctype>
#include <new>
#include <unordered_map>

CMediaDescription::CMediaDescription()
{
  this->attributes = new (std::nothrow) CAttributeCollection();
  this->mediaFormats = new (std::nothrow) CMediaFormatCollection();
}

CMediaDescription::~CMediaDescription()
{
  CMediaDescription::Clear();
  DeleteAndClear(this->attributes);
  DeleteAndClear(this->mediaFormats);
}

unsigned CMediaDescription::Parse(const wchar_t *text, unsigned length)
{
  const unsigned consumed = CSessionTag::Parse(text, length);
  if (!this->IsAcceptedLine(consumed, L"m") || !this->SetTag(L"m"))
    return this->Refuse();
  if (this->attributes == nullptr || this->mediaFormats == nullptr)
    return this->RefuseOutOfMemory();

  unsigned position = 0;
  if (!this->ParseFields(position))
    return this->Refuse();
  if (!this->ParseFormatList(position))
    return this->RefuseOutOfMemory();
  const unsigned total = this->ParseSectionLines(text, length, consumed);
  if (total == 0)
    return this->RefuseOutOfMemory();
  this->SetMediaTypeFlags();
  if (!this->CompleteMediaFormats())
    return this->RefuseOutOfMemory();
  return total;
}

// Media type, port and transport protocol: three non-empty fields, each ended by one space.
bool CMediaDescription::ParseFields(unsigned &position)
{
  const wchar_t *value = this->tagContent;
  const unsigned valueLength = static_cast<unsigned>(std::wcslen(value));
  if (!ReadField(value, valueLength, position, this->mediaType))
    return false;
  if (std::wcslen(this->mediaType) > kMaximumMediaTypeLength)
    return false;

  // The port reads as a number from its field on, so a '/count' suffix is dropped.
  const int portEnd = FindFieldEnd(value, valueLength, position);
  if (portEnd < 0)
    return false;
  this->port = static_cast<unsigned>(ParseDecimal(value + position, 0));
  position = static_cast<unsigned>(portEnd) + 1;

  return ReadField(value, valueLength, position, this->transportProtocol);
}

// One media format per entry of the space-separated list from position on; an entry without a
// number gets no payload type, and an empty entry (two spaces) reads the number after it.
bool CMediaDescription::ParseFormatList(unsigned position)
{
  const wchar_t *value = this->tagContent;
  const unsigned valueLength = static_cast<unsigned>(std::wcslen(value));
  // The decimal conversion skips leading whitespace, so every entry inside one run of whitespace
  // reads the same number. It is read once per run: a long run of spaces would otherwise be
  // scanned once for each of its entries.
  bool haveRun = false;
  unsigned runEnd = 0;
  int runNumber = -1;
  while (position < valueLength)
  {
    if (!haveRun || position > runEnd)
    {
      unsigned next = position;
      while (next < valueLength && std::iswspace(static_cast<wint_t>(value[next])))
        next++;
      runNumber = (next < valueLength) ? ParseDecimal(value + next, -1) : -1;
      runEnd = next;
      haveRun = true;
    }
    CMediaFormat *format = new (std::nothrow) CMediaFormat(static_cast<unsigned>(runNumber));
    if (format == nullptr)
      return false;
    if (!this->mediaFormats->Add(format))
    {
      delete format;
      return false;
    }
    const int space = FindCharacter(value, position, valueLength, L' ');
    position = (space < 0) ? valueLength : static_cast<unsigned>(space) + 1;
  }
  return true;
}

// Reads the lines of this section, from position (after the m= line) to the next m= line or the
// end of the text. Answers the characters consumed so far, m= line included; 0 when an allocation
// failed. A line that is refused ends the section; the description walk then fails on it.
unsigned CMediaDescription::ParseSectionLines(const wchar_t *text, unsigned length, unsigned position)
{
  const CSessionTagFactory factory;
  while (position < length)
  {
    // The next section starts here. Only the letter matters: the description walk reads (or
    // refuses) that line itself, so it is not parsed here, which keeps the whole walk linear.
    if (text[position] == L'm')
      break;
    unsigned lineConsumed = 0;
    std::unique_ptr<CSessionTag> line(factory.CreateSessionTag(text + position, length - position, &lineConsumed));
    if (lineConsumed == 0)
    {
      // No tag for a line that looks like one means an allocation failed: stopping here would let
      // the description walk read this section's remaining lines as session-level lines.
      if (line == nullptr && IsTagLine(text + position, length - position))
        return 0;
      break;
    }
    if (line->IsLineTag(L"c") && this->connectionData == nullptr)
    {
      if (!TakeSessionTag(line, this->connectionData))
        return 0;
    }
    else if (line->IsLineTag(L"a"))
    {
      if (!AppendSessionTag<CAttribute>(line, this->attributes))
        return 0;
    }
    position += lineConsumed;
  }
  return position;
}

void CMediaDescription::SetMediaTypeFlags()
{
  struct MediaType
  {
    const wchar_t *name;
    unsigned flag;
  };
  static const MediaType kMediaTypes[] = {
    {L"audio", kFlagAudio},       {L"video", kFlagVideo},     {L"application", kFlagApplication},
    {L"data", kFlagData},         {L"control", kFlagControl},
  };
  for (const MediaType &type : kMediaTypes)
    if (std::wcscmp(this->mediaType, type.name) == 0)
      this->flags |= type.flag;
}

// Gives every format the media type and, from the first rtpmap of its payload type, the encoding
// name, clock rate and (audio only) channel count.
bool CMediaDescription::CompleteMediaFormats()
{
  struct RtpMap
  {
    const CRtpMapAttribute *attribute;
    unsigned channels;
  };
  // The first rtpmap of each payload type, found once, so completing costs one look-up per format
  // however many formats and attributes the section has; the channel count is read once per rtpmap
  // for the same reason.
  std::unordered_map<unsigned, RtpMap> rtpMaps;
  try
  {
    for (unsigned i = 0; i < this->attributes->Count(); i++)
    {
      const CAttribute *attribute = this->attributes->ItemAt(i);
      if (!attribute->IsTag(L"a_rtpmap"))
        continue;
      const CRtpMapAttribute *rtpMap = dynamic_cast<const CRtpMapAttribute *>(attribute);
      if (rtpMap == nullptr)
        continue;
      const unsigned channels = static_cast<unsigned>(ParseDecimal(rtpMap->GetEncodingParameters(), -1));
      rtpMaps.emplace(rtpMap->GetPayloadType(), RtpMap{rtpMap, channels});
    }
  }
  catch (const std::bad_alloc &)
  {
    return false;
  }

  for (unsigned i = 0; i < this->mediaFormats->Count(); i++)
  {
    CMediaFormat *format = this->mediaFormats->ItemAt(i);
    if (!format->SetType(this->mediaType))
      return false;
    const auto found = rtpMaps.find(format->GetPayloadType());
    if (found == rtpMaps.end())
      continue;
    if (!format->SetName(found->second.attribute->GetEncodingName()))
      return false;
    format->SetClockRate(found->second.attribute->GetClockRate());
    if (this->IsAudio())
      format->SetChannels(found->second.channels);
  }
  return true;
}

void CMediaDescription::Clear()
{
  CSessionTag::Clear();
  this->flags = 0;
  FreeAndClear(this->mediaType);
  this->port = 0;
  this->numberOfPorts = 1;
  FreeAndClear(this->transportProtocol);
  if (this->attributes != nullptr)
    this->attributes->Clear();
  if (this->mediaFormats != nullptr)
    this->mediaFormats->Clear();
  DeleteAndClear(this->connectionData);
}

const wchar_t *CMediaDescription::GetMediaType() const
{
  return this->mediaType;
}

unsigned CMediaDescription::GetPort() const
{
  return this->port;
}

unsigned CMediaDescription::GetNumberOfPorts() const
{
  return this->numberOfPorts;
}

const wchar_t *CMediaDescription::GetTransportProtocol() const
{
  return this->transportProtocol;
}

CAttributeCollection *CMediaDescription::GetAttributes() const
{
  return this->attributes;
}

CMediaFormatCollection *CMediaDescription::GetMediaFormats() const
{
  return this->mediaFormats;
}

CConnectionData *CMediaDescription::GetConnectionData() const
{
  return this->connectionData;
}

bool CMediaDescription::IsAudio() const
{
  return (this->flags & kFlagAudio) != 0;
}

bool CMediaDescription::IsVideo() const
{
  return (this->flags & kFlagVideo) != 0;
}

bool CMediaDescription::IsApplication() const
{
  return (this->flags & kFlagApplication) != 0;
}

bool CMediaDescription::IsData() const
{
  return (this->flags & kFlagData) != 0;
}

bool CMediaDescription::IsControl() const
{
  return (this->flags & kFlagControl) != 0;
}
