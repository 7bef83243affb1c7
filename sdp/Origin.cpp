/*
 * Splits an o= line into its six fields and notes in flags which known literals they hold. Parse
 * moves a single position through the content, so the fields can only be read in line order, and
 * it sets flags only once every field is present. The strings are owned copies that Clear
 * releases, also on destruction.
 */
#include "sdp/Origin.h"

#include "common/StringHelpers.h"

#include <cwchar>

COrigin::~COrigin()
{
  COrigin::Clear();
}

unsigned COrigin::Parse(const wchar_t *text, unsigned length)
{
  const unsigned consumed = CSessionTag::Parse(text, length);
  if (!this->IsAcceptedLine(consumed, L"o") || !this->SetTag(L"o"))
    return this->Refuse();

  const wchar_t *value = this->tagContent;
  const unsigned valueLength = static_cast<unsigned>(std::wcslen(value));
  unsigned position = 0;
  // For '- 12 3 IN IP4 host' position goes from 0 to 2 and 5, to 7 after the version, then to 10
  // and 14, where the address starts.
  if (!ReadField(value, valueLength, position, this->userName) ||
      !ReadField(value, valueLength, position, this->sessionId))
    return this->Refuse();

  // The session version reads as a number from its field on; it stops at the field's space.
  const int versionEnd = FindFieldEnd(value, valueLength, position);
  if (versionEnd < 0)
    return this->Refuse();
  // A version without a leading number reads as 0 and does not refuse the line.
  this->sessionVersion = static_cast<unsigned>(ParseDecimal(value + position, 0));
  position = static_cast<unsigned>(versionEnd) + 1;

  if (!ReadField(value, valueLength, position, this->networkType) ||
      !ReadField(value, valueLength, position, this->addressType))
    return this->Refuse();
  // The unicast address is the rest of the value, spaces included.
  if (position >= valueLength)
    return this->Refuse();
  this->unicastAddress = CopyCharacters(value + position, valueLength - position);
  if (this->unicastAddress == nullptr)
    return this->Refuse();

  // These comparisons need non-null strings, so they stay below the checks above. An address type
  // other than IP4 or IP6 is accepted and sets neither flag.
  if (std::wcscmp(this->userName, L"-") == 0)
    this->flags |= kFlagUserNameNotSpecified;
  if (std::wcscmp(this->networkType, L"IN") == 0)
    this->flags |= kFlagNetworkTypeInternet;
  if (std::wcscmp(this->addressType, L"IP4") == 0)
    this->flags |= kFlagAddressTypeIPv4;
  if (std::wcscmp(this->addressType, L"IP6") == 0)
    this->flags |= kFlagAddressTypeIPv6;
  return consumed;
}

void COrigin::Clear()
{
  CSessionTag::Clear();
  FreeAndClear(this->userName);
  FreeAndClear(this->sessionId);
  this->sessionVersion = 0;
  FreeAndClear(this->networkType);
  FreeAndClear(this->addressType);
  FreeAndClear(this->unicastAddress);
  // Parse only adds bits, so they have to be dropped here between lines.
  this->flags = 0;
}

const wchar_t *COrigin::GetUserName() const
{
  return this->userName;
}

const wchar_t *COrigin::GetSessionId() const
{
  return this->sessionId;
}

unsigned COrigin::GetVersion() const
{
  return this->sessionVersion;
}

const wchar_t *COrigin::GetNetworkType() const
{
  return this->networkType;
}

const wchar_t *COrigin::GetAddressType() const
{
  return this->addressType;
}

const wchar_t *COrigin::GetAddress() const
{
  return this->unicastAddress;
}

bool COrigin::IsUserNameNotSpecified() const
{
  return (this->flags & kFlagUserNameNotSpecified) != 0;
}

bool COrigin::IsNetworkTypeInternet() const
{
  return (this->flags & kFlagNetworkTypeInternet) != 0;
}

bool COrigin::IsAddressTypeIPv4() const
{
  return (this->flags & kFlagAddressTypeIPv4) != 0;
}

bool COrigin::IsAddressTypeIPv6() const
{
  return (this->flags & kFlagAddressTypeIPv6) != 0;
}
