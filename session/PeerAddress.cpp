/*
 * Reduces a numeric address text or a raw socket address to 16 bytes that can be compared
 * directly. Text is converted to a socket address first, so both inputs end in
 * SetFromSocketAddress, which clears the old address before it checks the new one.
 */
#include "session/PeerAddress.h"

#include "platform/Socket.h"

#include <cstring>

namespace
{
const unsigned char kIpv4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
} // namespace

void CPeerAddress::Clear()
{
  this->set = false;
  std::memset(this->bytes, 0, sizeof(this->bytes));
}

bool CPeerAddress::IsSameAddress(const CPeerAddress &other) const
{
  // Two unset addresses do not match, although their bytes are equal.
  return this->set && other.set && std::memcmp(this->bytes, other.bytes, sizeof(this->bytes)) == 0;
}

bool CPeerAddress::SetFromSocketAddress(const void *address, unsigned length)
{
  this->Clear();
  if (address == nullptr || length < sizeof(uint16_t))
    return false;
  uint16_t family = 0;
  std::memcpy(&family, address, sizeof(family));
  if (family == ADDRESS_FAMILY_IPV4 && length >= SOCKET_ADDRESS_IPV4_LENGTH)
  {
    SOCKET_ADDRESS_IPV4 ipv4{};
    std::memcpy(&ipv4, address, sizeof(ipv4));
    std::memcpy(this->bytes, kIpv4MappedPrefix, sizeof(kIpv4MappedPrefix));
    // The IPv4 bytes 127, 0, 0, 1 land at indexes 12 to 15, after ten zeros and two 0xFF bytes.
    std::memcpy(this->bytes + 12, ipv4.address, 4);
    this->set = true;
  }
  else if (family == ADDRESS_FAMILY_IPV6 && length >= SOCKET_ADDRESS_IPV6_LENGTH)
  {
    SOCKET_ADDRESS_IPV6 ipv6{};
    std::memcpy(&ipv6, address, sizeof(ipv6));
    std::memcpy(this->bytes, ipv6.address, 16);
    this->set = true;
  }
  return this->set;
}

bool CPeerAddress::SetFromText(const char *text)
{
  unsigned char address[SOCKET_ADDRESS_MAXIMUM_LENGTH] = {};
  unsigned length = sizeof(address);
  if (FAILED(SocketAddressFromString(text, 0, address, &length)))
  {
    this->Clear();
    return false;
  }
  return this->SetFromSocketAddress(address, length);
}
