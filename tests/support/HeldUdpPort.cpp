/*
 * Occupies UDP ports by binding sockets to the loopback address, and finds a run of free ports by
 * holding all of them at once. The run is released on return, so nothing reserves it for the
 * caller.
 */
#include "support/HeldUdpPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace testsupport
{
HeldUdpPort::HeldUdpPort(unsigned port)
{
  this->socket = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // For port 0 the system picks one, and getsockname tells which.
  if (bind(this->socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
      getsockname(this->socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    this->port = ntohs(address.sin_port);
}

HeldUdpPort::~HeldUdpPort()
{
  if (this->socket >= 0)
    close(this->socket);
}

unsigned FreeUdpPortRange(unsigned count)
{
  for (int attempt = 0; attempt < 100; attempt++)
  {
    unsigned port = 0;
    {
      // The probe must be gone before the loop below binds the same port as the first of the
      // range.
      const HeldUdpPort probe;
      port = probe.Port();
    }
    if (port == 0 || port + count >= 65000)
      continue;
    std::vector<std::unique_ptr<HeldUdpPort>> held;
    bool free = true;
    for (unsigned i = 0; i < count && free; i++)
    {
      held.push_back(std::make_unique<HeldUdpPort>(port + i));
      free = held.back()->Port() == port + i;
    }
    if (free)
      return port;
  }
  return 0;
}
} // namespace testsupport
