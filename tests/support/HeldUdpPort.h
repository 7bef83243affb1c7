#pragma once

// UDP ports on 127.0.0.1 that a test holds, so that the code under test finds them taken, and
// runs of ports that are free now, for the first client port of a case.

namespace testsupport
{
// A UDP socket bound to 127.0.0.1:port (0: an ephemeral one) for as long as it lives.
class HeldUdpPort
{
public:
  explicit HeldUdpPort(unsigned port = 0);
  ~HeldUdpPort();
  HeldUdpPort(const HeldUdpPort &) = delete;
  HeldUdpPort &operator=(const HeldUdpPort &) = delete;
  // The port held; 0 when it could not be bound.
  unsigned Port() const { return this->port; }

private:
  int socket = -1;
  unsigned port = 0;
};

// A first port p with p .. p + count - 1 free now, all below 65000; 0 when none was found.
unsigned FreeUdpPortRange(unsigned count);
} // namespace testsupport
