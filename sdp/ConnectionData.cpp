/*
 * Splits a c= line into owned copies of network type, address type and address, and notes in flags
 * whether the two types are ones it knows. Parse moves one position through the content, so the
 * fields must be read in line order.
 */
#include "sdp/ConnectionData.h"

#include "common/StringHelpers.h"

#include <cwchar>

CConnectionData::~CConnectionData()
{
  CConnectionData::Clear();
}

unsigned CConnectionData::Parse(const wchar_t *text, unsigned length)
{
  const unsigned consumed = CSessionTag::Parse(text, length);
  if (!this->IsAcceptedLine(consumed, L"c") || !this->SetTag(L"c"))
    return this->Refuse();

  const wchar_t *value = this->tagContent;
  const unsigned valueLength = static_cast<unsigned>(std::wcslen(value));
  unsigned position = 0;
  if (!ReadField(value, valueLength, position, this->networkType) ||
      !ReadField(value, valueLength, position, this->addressType))
    return this->Refuse();
  // Content 'IN IP4 ' leaves position at 7, equal to its length, so the address is missing.
  if (position >= valueLength)
    return this->Refuse();
  this->connectionAddress = CopyCharacters(value + position, valueLength - position);
  if (this->connectionAddress == nullptr)
    return this->Refuse();

  // The comparison is case-sensitive, and another type is still accepted with its flag left unset.
  if (std::wcscmp(this->networkType, L"IN") == 0)
    this->flags |= kFlagNetworkTypeInternet;
  if (std::wcscmp(this->addressType, L"IP4") == 0)
    this->flags |= kFlagAddressTypeIPv4;
  return consumed;
}

void CConnectionData::Clear()
{
  CSessionTag::Clear();
  // Parse only adds bits, so without this reset they would carry over to the next line.
  this->flags = 0;
  FreeAndClear(this->networkType);
  FreeAndClear(this->addressType);
  FreeAndClear(this->connectionAddress);
}

const wchar_t *CConnectionData::GetNetworkType() const
{
  return this->networkType;
}

const wchar_t *CConnectionData::GetAddressType() const
{
  return this->addressType;
}

const wchar_t *CConnectionData::GetConnectionAddress() const
{
  return this->connectionAddress;
}

bool CConnectionData::IsNetworkTypeInternet() const
{
  return (this->flags & kFlagNetworkTypeInternet) != 0;
}

bool CConnectionData::IsAddressTypeIPv4() const
{
  return (this->flags & kFlagAddressTypeIPv4) != 0;
}
