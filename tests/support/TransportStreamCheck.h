#pragma once

// Checks that bytes form an MPEG-2 transport stream as a receiver should see it: whole 188-byte
// packets that each start with the sync byte 0x47, and on every PID a continuity counter that
// steps by one from packet to packet (on loopback nothing is lost).

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace testsupport
{
struct TransportStreamReport
{
  uint64_t packets = 0;
  uint64_t continuityErrors = 0;
  std::map<unsigned, uint64_t> packetsPerPid;
  std::string firstProblem; // empty when the stream is clean
  bool Clean() const { return this->firstProblem.empty(); }
};

// Packets without payload (adaptation field only) do not advance the counter; the null PID
// 0x1FFF is not checked; a set discontinuity indicator allows any next value; one repeated
// packet (same counter) is allowed, as the standard allows it.
TransportStreamReport CheckTransportStream(const uint8_t *data, size_t size);
} // namespace testsupport
