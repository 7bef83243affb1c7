/*
 * Reads the value of an a=rtpmap line into payload type, encoding name, clock rate and optional
 * encoding parameters. The base Parse separates name and value first; this class then walks the
 * value from left to right by its space and slashes, refusing the line when a required part is
 * missing. CMediaDescription matches the payload type against its formats to complete them.
 */
#include "sdp/RtpMapAttribute.h"

#include "common/StringHelpers.h"

#include <climits>
#include <cwchar>

CRtpMapAttribute::~CRtpMapAttribute()
{
  CRtpMapAttribute::Clear();
}

unsigned CRtpMapAttribute::Parse(const wchar_t *text, unsigned length)
{
  const unsigned consumed = CAttribute::Parse(text, length);
  if (consumed == 0 || std::wcscmp(this->attribute, L"rtpmap") != 0 || this->value == nullptr ||
      this->value[0] == L'\0')
    return this->Refuse();
  if (!this->SetTag(L"a_rtpmap"))
    return this->Refuse();

  const wchar_t *rtpmap = this->value;
  const unsigned valueLength = static_cast<unsigned>(std::wcslen(rtpmap));
  // '<payload type> <encoding name>/<clock rate>[/<encoding parameters>]'
  const int space = FindCharacter(rtpmap, 0, valueLength, L' ');
  // Zero is refused as well, since the payload type before the space would be empty.
  if (space <= 0)
    return this->Refuse();
  // The fallback -1 becomes UINT_MAX when unsigned, which the next check takes as no number.
  this->payloadType = static_cast<unsigned>(ParseDecimal(rtpmap, -1));
  if (this->payloadType == UINT_MAX)
    return this->Refuse();

  // For '97 L16/8000/2' the space is at 2, the name runs from 3 to the slash at 6, the rate starts
  // at 7 and the parameters at 12.
  const unsigned nameStart = static_cast<unsigned>(space) + 1;
  const int slash = FindCharacter(rtpmap, nameStart, valueLength, L'/');
  // Catches both a missing slash, which is negative, and an empty name, where slash equals
  // nameStart.
  if (slash <= static_cast<int>(nameStart))
    return this->Refuse();
  const unsigned nameLength = static_cast<unsigned>(slash) - nameStart;
  if (nameLength > kMaximumEncodingNameLength)
    return this->Refuse();
  this->encodingName = CopyCharacters(rtpmap + nameStart, nameLength);
  if (this->encodingName == nullptr)
    return this->Refuse();

  const unsigned rateStart = static_cast<unsigned>(slash) + 1;
  if (rateStart >= valueLength)
    return this->Refuse();
  this->clockRate = static_cast<unsigned>(ParseDecimal(rtpmap + rateStart, -1));
  if (this->clockRate == UINT_MAX)
    return this->Refuse();

  const int secondSlash = FindCharacter(rtpmap, rateStart, valueLength, L'/');
  // The parameters are optional, but a second slash with nothing after it is refused below.
  if (secondSlash < 0)
    return consumed;
  const unsigned parametersStart = static_cast<unsigned>(secondSlash) + 1;
  if (parametersStart >= valueLength)
    return this->Refuse();
  this->encodingParameters = CopyCharacters(rtpmap + parametersStart, valueLength - parametersStart);
  return (this->encodingParameters == nullptr) ? this->Refuse() : consumed;
}

void CRtpMapAttribute::Clear()
{
  CAttribute::Clear();
  this->payloadType = 0;
  FreeAndClear(this->encodingName);
  this->clockRate = 0;
  FreeAndClear(this->encodingParameters);
}

unsigned CRtpMapAttribute::GetPayloadType() const
{
  return this->payloadType;
}

const wchar_t *CRtpMapAttribute::GetEncodingName() const
{
  return this->encodingName;
}

unsigned CRtpMapAttribute::GetClockRate() const
{
  return this->clockRate;
}

const wchar_t *CRtpMapAttribute::GetEncodingParameters() const
{
  return this->encodingParameters;
}
