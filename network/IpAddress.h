#pragma once

// A socket address as a value: family, the socket type and protocol a socket made from it uses,
// and an owned copy of the address bytes (in the layout of platform/Socket.h) with their
// printable form.

#include "common/Collection.h"
#include "platform/Socket.h"

class CIpAddress
{
public:
  // A null address or a zero length gives an empty address (neither IPv4 nor IPv6).
  CIpAddress(unsigned addressLength, const void *address);
  ~CIpAddress();
  CIpAddress(const CIpAddress &) = delete;
  CIpAddress &operator=(const CIpAddress &) = delete;

  unsigned GetFamily() const { return this->family; }
  int GetSocketType() const { return this->socketType; }
  int GetProtocol() const { return this->protocol; }
  unsigned GetAddressLength() const { return this->addressLength; }
  const void *GetAddress() const { return this->address; }
  const wchar_t *GetAddressString() const { return this->addressString; }
  bool IsIpv4() const { return this->family == ADDRESS_FAMILY_IPV4 && this->addressLength == SOCKET_ADDRESS_IPV4_LENGTH; }
  bool IsIpv6() const { return this->family == ADDRESS_FAMILY_IPV6 && this->addressLength == SOCKET_ADDRESS_IPV6_LENGTH; }
  // The port of an IPv4 or IPv6 address in host byte order; 0 for any other address.
  uint16_t GetPort() const;

  void SetSocketType(int value) { this->socketType = value; }
  void SetProtocol(int value) { this->protocol = value; }
  // Writes the port (network byte order) into an IPv4 or IPv6 address; false for other addresses.
  // The printable form keeps the port it was made with.
  bool SetPort(uint16_t port);

  // A new address from the same bytes, socket type and protocol; null if an allocation fails.
  CIpAddress *Clone() const;

  unsigned family = 0;
  int socketType = 0;
  int protocol = 0;
  unsigned addressLength = 0;
  unsigned char *address = nullptr;
  wchar_t *addressString = nullptr;
};

class CIpAddressCollection : public CCollection<CIpAddress>
{
public:
  ~CIpAddressCollection() override { this->Clear(); }
  CIpAddress *CloneItem(CIpAddress *item) const override { return (item == nullptr) ? nullptr : item->Clone(); }
};
