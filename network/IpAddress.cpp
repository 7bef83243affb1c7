/*
 * Keeps a private copy of a socket address and makes its text once, in the constructor. A
 * constructor cannot return a failure, so a failed allocation shows only as a null pointer, which
 * Clone looks for in its copy.
 */
#include "network/IpAddress.h"

#include "common/StringHelpers.h"

#include <cstring>
#include <new>

namespace
{
// Room of the printable form, in characters.
constexpr unsigned kAddressStringLength = 128;
} // namespace

CIpAddress::CIpAddress(unsigned length, const void *source)
{
  if (source == nullptr || length == 0)
    return;
  this->address = static_cast<unsigned char *>(CoTaskMemAlloc(length));
  if (this->address == nullptr)
    return;
  std::memcpy(this->address, source, length);
  // Set only once the bytes are stored, so a null address goes with length 0.
  this->addressLength = length;
  // The family is the first 16-bit field; memcpy reads it whatever the alignment of the source. A
  // 1-byte source leaves it 0.
  uint16_t firstField = 0;
  if (length >= sizeof(firstField))
    std::memcpy(&firstField, source, sizeof(firstField));
  this->family = firstField;
  if (!this->IsIpv4() && !this->IsIpv6())
    return;
  this->addressString = static_cast<wchar_t *>(CoTaskMemAlloc(kAddressStringLength * sizeof(wchar_t)));
  if (this->addressString == nullptr)
    return;
  unsigned stringLength = kAddressStringLength;
  // A failed conversion leaves no text rather than a half-filled buffer.
  if (FAILED(SocketAddressToString(this->address, this->addressLength, this->addressString, &stringLength)))
    FreeAndClear(this->addressString);
}

CIpAddress::~CIpAddress()
{
  FreeAndClear(this->address);
  FreeAndClear(this->addressString);
}

uint16_t CIpAddress::GetPort() const
{
  if (!this->IsIpv4() && !this->IsIpv6())
    return 0;
  return SocketAddressGetPort(this->address, this->addressLength);
}

bool CIpAddress::SetPort(uint16_t port)
{
  if (!this->IsIpv4() && !this->IsIpv6())
    return false;
  return SocketAddressSetPort(this->address, this->addressLength, port);
}

CIpAddress *CIpAddress::Clone() const
{
  CIpAddress *copy = new (std::nothrow) CIpAddress(this->addressLength, this->address);
  if (copy == nullptr)
    return nullptr;
  // The copy must hold the bytes, and the printable form where this one has it.
  const bool bytesCopied = (this->address == nullptr) || (copy->address != nullptr);
  const bool stringMade = (this->addressString == nullptr) || (copy->addressString != nullptr);
  if (!bytesCopied || !stringMade)
  {
    delete copy;
    return nullptr;
  }
  // These two are not part of the bytes. The text is made anew, so after SetPort a clone shows the
  // new port.
  copy->socketType = this->socketType;
  copy->protocol = this->protocol;
  return copy;
}
