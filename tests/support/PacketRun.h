#pragma once

// RTP packets a scripted server sends as interleaved frames, with the payload bytes the client must
// deliver for them, and the step that sends them.

#include "support/ScriptedRtspServer.h"

#include <cstdint>
#include <vector>

namespace testsupport
{
// RTP packets and the concatenation of their payloads: what the track buffer must hold once they
// arrived.
struct PacketRun
{
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> payload;
};

// A step that sends the packets as interleaved frames on channel 0, in order; it fails as soon as a
// frame cannot be sent.
ScriptedRtspServer::Step SendFrames(const PacketRun &run);

// The parts one after the other.
std::vector<uint8_t> Concatenated(const std::vector<std::vector<uint8_t>> &parts);
} // namespace testsupport
