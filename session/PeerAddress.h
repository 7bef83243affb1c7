#pragma once

// An IP address reduced to what decides whether two addresses are the same host: 16 bytes, an
// IPv4 address held in its IPv4-mapped IPv6 form (::ffff:a.b.c.d), so that a server reached over
// IPv4 is recognised also when its datagrams arrive on a dual-stack socket. No port, no scope.

#include "platform/Types.h"

class CPeerAddress
{
public:
  CPeerAddress() = default;

  // From the printable form libcurl reports for a connection ("127.0.0.1", "::1",
  // "fe80::1%eth0"); false (and no address) for anything else.
  bool SetFromText(const char *text);
  // From a socket address in the system's layout (platform/Socket.h); false for other families.
  bool SetFromSocketAddress(const void *address, unsigned length);
  void Clear();

  // Both are set and hold the same address.
  bool IsSameAddress(const CPeerAddress &other) const;

private:
  bool set = false;
  unsigned char bytes[16] = {};
};
