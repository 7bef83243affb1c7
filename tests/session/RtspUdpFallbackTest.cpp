// When UDP brings nothing: a server that answers the UDP SETUP and PLAY but whose datagrams never
// arrive (a firewall on the way) gets a TEARDOWN, and the session is set up again over the next
// transport kind, once.

#include "ScriptedAnswers.h"

using namespace sessiontest;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

namespace
{
TEST(RtspUdpFallback, SilentUdpSessionIsSetUpAgainInterleaved)
{
  const PacketRun run = MakePacketRun(std::vector<size_t>(20, 1316), 7);
  ScriptedRtspServer server;
  const size_t dataSocket = server.AddUdpSocket();
  const size_t controlSocket = server.AddUdpSocket();
  server.SetConnections(2);
  // UDP SETUP answered with the server's ports, but nothing is ever sent there; after an
  // interleaved SETUP the PLAY answer is followed by the media frames.
  auto interleaved = std::make_shared<bool>(false);
  std::string frames;
  for (const std::vector<uint8_t> &packet : run.packets)
  {
    const std::vector<uint8_t> frame = ScriptedRtspServer::Frame(0, packet);
    frames.append(frame.begin(), frame.end());
  }
  server.SetIdleAnswer(SessionAnswers("", [&server, dataSocket, controlSocket, interleaved, frames](const ScriptedRequest &request) {
    unsigned first = 0, second = 0;
    if (request.method == "SETUP")
    {
      *interleaved = !request.ClientPorts(first, second);
      if (*interleaved)
        return testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1");
      return testsupport::SetupAnswer("RTP/AVP;unicast;client_port=" + std::to_string(first) + "-" + std::to_string(second) +
                                      ";server_port=" + std::to_string(server.UdpPort(dataSocket)) + "-" +
                                      std::to_string(server.UdpPort(controlSocket)));
    }
    if (request.method == "PLAY" && *interleaved)
      return testsupport::PlayAnswer() + frames;
    return std::string();
  }));
  server.Start();

  EngineHarness harness;
  harness.Engine().SetUdpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);
  harness.Engine().SetUdpNoDataTimeout(300);
  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(run.payload, harness.CollectTrackBytes(run.payload.size()));
  EXPECT_TRUE(harness.LogContains(L"no RTP datagram over UDP within 300 ms after PLAY"));
  EXPECT_TRUE(harness.LogContains(L"udp transport not tried again"));
  harness.DestroyEngine();

  const std::vector<std::string> methods = server.Methods();
  const std::vector<std::string> expected = {"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN",
                                             "OPTIONS", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN"};
  EXPECT_EQ(expected, methods);
  EXPECT_EQ(2u, server.ConnectionsServed());
}

// With no kind after UDP in the preference order (here the others were refused before it) a new
// negotiation could only end where it is: the silent UDP session stays, without a wait.
TEST(RtspUdpFallback, NothingAfterUdpKeepsTheSession)
{
  ScriptedRtspServer server;
  const size_t dataSocket = server.AddUdpSocket();
  const size_t controlSocket = server.AddUdpSocket();
  server.SetIdleAnswer(SessionAnswers("", [&server, dataSocket, controlSocket](const ScriptedRequest &request) -> std::string {
    unsigned first = 0, second = 0;
    if (request.method != "SETUP")
      return std::string();
    if (!request.ClientPorts(first, second))
      return testsupport::ScriptedRtspServer::Response(461, "Unsupported Transport", "");
    return testsupport::SetupAnswer("RTP/AVP;unicast;client_port=" + std::to_string(first) + "-" + std::to_string(second) +
                                    ";server_port=" + std::to_string(server.UdpPort(dataSocket)) + "-" +
                                    std::to_string(server.UdpPort(controlSocket)));
  }));
  server.Start();

  EngineHarness harness;
  harness.Engine().SetTcpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);
  harness.Engine().SetMulticastPreference(2);
  harness.Engine().SetUdpPreference(3);
  harness.Engine().SetUdpNoDataTimeout(5000);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(harness.Initialize(server.Url())) << harness.Log();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
  EXPECT_FALSE(harness.LogContains(L"no RTP datagram over UDP"));
  const std::vector<std::string> methods = server.Methods();
  const std::vector<std::string> expected = {"OPTIONS", "DESCRIBE", "SETUP", "SETUP", "SETUP", "PLAY"};
  EXPECT_EQ(expected, methods);
}

} // namespace
