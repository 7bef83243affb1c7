#include "session/PeerAddress.h"

#include "platform/Socket.h"

#include <cstring>

namespace
{
const unsigned char kIpv4MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

int HexDigit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}
} // namespace

void CPeerAddress::Clear()
{
  this->set = false;
  std::memset(this->bytes, 0, sizeof(this->bytes));
}

bool CPeerAddress::IsSameAddress(const CPeerAddress &other) const
{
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
  this->Clear();
  if (text == nullptr)
    return false;
  unsigned length = static_cast<unsigned>(std::strlen(text));
  // A scope ("%eth0") names the interface, not the host.
  const char *scope = std::strchr(text, '%');
  if (scope != nullptr)
    length = static_cast<unsigned>(scope - text);
  if (std::memchr(text, ':', length) == nullptr)
  {
    unsigned char ipv4[4];
    if (!this->ParseIpv4(text, length, ipv4))
      return false;
    std::memcpy(this->bytes, kIpv4MappedPrefix, sizeof(kIpv4MappedPrefix));
    std::memcpy(this->bytes + 12, ipv4, 4);
    this->set = true;
    return true;
  }
  this->set = this->ParseIpv6(text, length);
  if (!this->set)
    this->Clear();
  return this->set;
}

bool CPeerAddress::ParseIpv4(const char *text, unsigned length, unsigned char *result) const
{
  unsigned part = 0;
  unsigned value = 0;
  unsigned digits = 0;
  for (unsigned i = 0; i <= length; i++)
  {
    const char c = (i < length) ? text[i] : '.';
    if (c >= '0' && c <= '9')
    {
      value = value * 10 + static_cast<unsigned>(c - '0');
      if (++digits > 3 || value > 255)
        return false;
      continue;
    }
    if (c != '.' || digits == 0 || part == 4)
      return false;
    result[part++] = static_cast<unsigned char>(value);
    value = 0;
    digits = 0;
  }
  return part == 4;
}

bool CPeerAddress::ParseIpv6(const char *text, unsigned length)
{
  // Groups before and after a "::" are collected apart and the gap is filled with zeros.
  unsigned char head[16] = {};
  unsigned char tail[16] = {};
  unsigned headLength = 0;
  unsigned tailLength = 0;
  bool gap = false;
  unsigned i = 0;
  if (length >= 2 && text[0] == ':' && text[1] == ':')
  {
    gap = true;
    i = 2;
  }
  while (i < length)
  {
    unsigned char *groups = gap ? tail : head;
    unsigned &count = gap ? tailLength : headLength;
    // An embedded IPv4 address ends the text ("::ffff:127.0.0.1").
    const char *rest = text + i;
    const unsigned restLength = length - i;
    if (std::memchr(rest, '.', restLength) != nullptr && std::memchr(rest, ':', restLength) == nullptr)
    {
      if (count + 4 > 16 || !this->ParseIpv4(rest, restLength, groups + count))
        return false;
      count += 4;
      break;
    }
    unsigned value = 0;
    unsigned digits = 0;
    while (i < length && HexDigit(text[i]) >= 0)
    {
      value = value * 16 + static_cast<unsigned>(HexDigit(text[i++]));
      if (++digits > 4)
        return false;
    }
    if (digits == 0 || count + 2 > 16)
      return false;
    groups[count++] = static_cast<unsigned char>(value >> 8);
    groups[count++] = static_cast<unsigned char>(value);
    if (i == length)
      break;
    if (text[i] != ':')
      return false;
    i++;
    if (i < length && text[i] == ':')
    {
      if (gap)
        return false;
      gap = true;
      i++;
    }
    else if (i == length)
      return false;
  }
  if (headLength + tailLength > 16 || (!gap && headLength != 16) || (gap && headLength + tailLength == 16))
    return false;
  std::memset(this->bytes, 0, sizeof(this->bytes));
  std::memcpy(this->bytes, head, headLength);
  std::memcpy(this->bytes + 16 - tailLength, tail, tailLength);
  return true;
}
