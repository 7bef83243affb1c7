// A UDP flood from foreign senders during a UDP session: datagrams that do not come from the
// server's address and answered ports are dropped and counted (a few log lines, not one per
// datagram), the server's own media arrives byte for byte, and neither the buffers nor the
// process grow.

#include "FaultHarness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
using namespace faults;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

constexpr size_t kMediaPackets = 400;
constexpr size_t kFloodPerPacket = 50;
// Datagrams sent before a 1 ms pause: the receiving socket holds a few hundred small datagrams,
// and loopback drops what does not fit, the server's media as well as the flood.
constexpr size_t kBurst = 16;

// Datagrams the kernel dropped for want of room on the UDP sockets bound to this local port.
unsigned long KernelDrops(unsigned port)
{
  unsigned long drops = 0;
  for (const char *table : {"/proc/net/udp", "/proc/net/udp6"})
  {
    std::ifstream file(table);
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line))
    {
      std::istringstream fields(line);
      std::string slot, local, last, field;
      fields >> slot >> local;
      while (fields >> field)
        last = field;
      const size_t colon = local.rfind(':');
      if (colon != std::string::npos && std::stoul(local.substr(colon + 1), nullptr, 16) == port)
        drops += std::stoul(last);
    }
  }
  return drops;
}

struct FloodSockets
{
  size_t data;           // the server's answered data port
  size_t otherPort;      // the server's address, another port
  size_t otherAddress;   // another loopback address, the server's data port number
};

// The server's media with a flood of foreign datagrams around every packet: RTP that would be
// accepted by a check of the port alone or of the address alone, to both client ports.
ScriptedRtspServer::Step MediaInAFlood(const ScriptedRtspServer &server, FloodSockets sockets, const PacketRun &run)
{
  return [&server, sockets, run](ScriptedConnection &connection) {
    const unsigned dataPort = ClientDataPort(server);
    const std::vector<uint8_t> foreign = ScriptedRtspServer::RtpPacket(33, 1, 1, 0x0BADCAFEu, std::vector<uint8_t>(100, 0xEE));
    size_t sent = 0;
    for (const auto &packet : run.packets)
    {
      if (!connection.SendUdp(sockets.data, dataPort, packet))
        return false;
      for (size_t i = 0; i < kFloodPerPacket; i++)
      {
        const size_t from = (i % 2 == 0) ? sockets.otherPort : sockets.otherAddress;
        const unsigned to = dataPort + static_cast<unsigned>(i % 3 == 0);
        if (!connection.SendUdp(from, to, foreign))
          return false;
        if (++sent % kBurst == 0 && !connection.Pause(1))
          return false;
      }
    }
    return true;
  };
}

TEST(UdpFlood, FromForeignSendersIsDroppedAndTheMediaArrivesByteForByte)
{
  const PacketRun run = MakePacketRun(kMediaPackets, 1316, 1001);
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    FloodSockets sockets{};
    sockets.data = ScriptSessionUntil(server, Transport::Udp, "");
    sockets.otherPort = server.AddUdpSocket("127.0.0.1");
    sockets.otherAddress = server.AddUdpSocket("127.0.0.2", server.UdpPort(sockets.data));
    server.Do(MediaInAFlood(server, sockets, run));
    server.Start();
    FaultHost host(server.Url(), RunParameters(5000, Transport::Udp));

    ASSERT_EQ(host.Start(), S_OK);
    const auto start = Clock::now();
    EXPECT_TRUE(host.PullBytes(run.payload.size(), Milliseconds(15000)));
    EXPECT_TRUE(server.WaitScriptDone(15000));
    host.PullFor(Milliseconds(100));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const PullState &state = host.State();
    const unsigned port = ClientDataPort(server);
    EXPECT_EQ(state.bytes, run.payload) << state.bytes.size() << " of " << run.payload.size()
                                        << " bytes; datagrams the kernel dropped on port " << port << ": " << KernelDrops(port);
    std::printf("%zu foreign datagrams in %.2f s; peak track buffer %u KiB, resident %zu -> %zu KiB\n",
                kMediaPackets * kFloodPerPacket, seconds, state.peakTrackCapacity >> 10, state.firstResidentKib,
                state.peakResidentKib);
    EXPECT_LE(state.peakTrackCapacity, 4u << 20);
    if (ResidentMemoryIsMeaningful())
    {
      EXPECT_LT(state.peakResidentKib - state.firstResidentKib, size_t{32} << 10) << "KiB of growth";
    }
    host.Stop();
    EXPECT_EQ(host.LogCount(L"UDP datagram dropped: from unexpected sender"), 1u);
    EXPECT_TRUE(host.LogContains(L"UDP datagrams from unexpected senders dropped, " +
                                 std::to_wstring(kMediaPackets * kFloodPerPacket) + L" in all"));
    EXPECT_LE(host.LogCount(L"[Warning]"), 3u + 2 * static_cast<size_t>(seconds));
    EXPECT_FALSE(host.LogContains(L"error while receiving data"));
    EXPECT_FALSE(host.LogContains(L"error while sending, receiving or processing data"));
  }
  leftovers.Check();
}

// The user's view of the same run: velmora-receive gets the whole stream and exits 0.
TEST(UdpFloodReceiver, GetsTheWholeStreamAndExitsZero)
{
  const PacketRun run = MakePacketRun(200, 1316, 1101);
  ScriptedRtspServer server;
  FloodSockets sockets{};
  sockets.data = ScriptSessionUntil(server, Transport::Udp, "");
  sockets.otherPort = server.AddUdpSocket("127.0.0.1");
  sockets.otherAddress = server.AddUdpSocket("127.0.0.2", server.UdpPort(sockets.data));
  server.Do(MediaInAFlood(server, sockets, run));
  server.Start();

  const ToolRun result = RunReceiver(server.Url(), {"--transport", "udp", "-n", std::to_string(run.payload.size()), "--set",
                                                    "RtspReceiveDataTimeout=5000", "--set", "RtspOpenConnectionMaximumAttempts=1"},
                                     Milliseconds(30000));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.output, run.payload) << result.output.size() << " of " << run.payload.size() << " bytes";
  EXPECT_EQ(JsonField(result.stats, "error"), "null") << result.stats;
}
} // namespace
