/*
 * Turns prepared RTP packets into a script step that carries its own copy of them, and joins
 * payload parts into one byte vector.
 */
#include "PacketRun.h"

namespace testsupport
{
ScriptedRtspServer::Step SendFrames(const PacketRun &run)
{
  return [run](ScriptedConnection &connection) {
    for (const auto &packet : run.packets)
      if (!connection.SendFrame(0, packet))
        return false;
    return true;
  };
}

std::vector<uint8_t> Concatenated(const std::vector<std::vector<uint8_t>> &parts)
{
  std::vector<uint8_t> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}
} // namespace testsupport
