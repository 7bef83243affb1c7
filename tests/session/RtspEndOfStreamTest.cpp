// The end of a stream, against the scripted server: RTCP BYE for the source of every track, or the
// server closing the connection, ends the stream (base state 4) once everything received before
// has reached the track buffer; a goodbye for another source or a broken connection does not.

#include "SessionTestSupport.h"

using namespace sessiontest;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

namespace
{
constexpr uint32_t kSource = 0x11223344u; // the SSRC of MakePacketRun's packets

bool Ended(EngineHarness &harness)
{
  return harness.Engine().GetCurlState() == CURL_STATE_RECEIVED;
}
} // namespace

struct GoodbyeCase
{
  const char *name;
  std::vector<uint8_t> rtcp; // sent on channel 1 after the frames
  bool ends;
};

class RtspGoodbye : public ::testing::TestWithParam<GoodbyeCase>
{
};

TEST_P(RtspGoodbye, EndsTheStreamOnlyForTheTracksSource)
{
  const PacketRun run = MakePacketRun({1316, 1316, 700, 1316, 1}, 13);
  const PacketRun later = MakePacketRun({1316, 64}, 17, 6);
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do(SendFrames(run)).Do([&](ScriptedConnection &connection) { return connection.SendFrame(1, GetParam().rtcp); });
  if (!GetParam().ends)
    server.Pause(300).Do(SendFrames(later));
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  if (GetParam().ends)
  {
    ASSERT_TRUE(WaitUntil([&] { return Ended(harness); }));
    EXPECT_EQ(harness.TakeTrackBytes(), run.payload);
    EXPECT_TRUE(harness.LogContains(L"CurlWorker(): end of stream: RTCP BYE for the source of every track"));
  }
  else
  {
    const std::vector<uint8_t> expected = Concatenated({run.payload, later.payload});
    EXPECT_EQ(harness.CollectTrackBytes(expected.size()), expected);
    EXPECT_FALSE(Ended(harness));
  }
  // The connection is still open: the session ends with TEARDOWN, answered.
  harness.DestroyEngine();
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
  EXPECT_FALSE(harness.LogContains(L"[Warning]"));
}

std::vector<uint8_t> ReportAndGoodbye()
{
  return Concatenated({ScriptedRtspServer::RtcpReceiverReport(0x55667788u), ScriptedRtspServer::RtcpGoodbye({0x55667788u, kSource}, "end")});
}

const GoodbyeCase kGoodbyeCases[] = {
    {"goodbye_for_the_source", ScriptedRtspServer::RtcpGoodbye({kSource}), true},
    {"in_a_compound_packet_with_a_reason", ReportAndGoodbye(), true},
    {"goodbye_for_another_source", ScriptedRtspServer::RtcpGoodbye({0x01020304u}), false},
    {"receiver_report", ScriptedRtspServer::RtcpReceiverReport(kSource), false},
};

INSTANTIATE_TEST_SUITE_P(, RtspGoodbye, ::testing::ValuesIn(kGoodbyeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Before any RTP packet the source is the one the Transport answer named.
TEST(RtspGoodbyeBeforeMedia, EndsTheStreamForTheSourceOfTheTransportAnswer)
{
  ScriptedRtspServer server;
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  testsupport::ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=0A0B0C0D"));
  testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
  server.SendBytes(ScriptedRtspServer::Frame(1, ScriptedRtspServer::RtcpGoodbye({0x0A0B0C0Du})));
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_TRUE(WaitUntil([&] { return Ended(harness); }));
  EXPECT_TRUE(harness.TakeTrackBytes().empty());
}

TEST(RtspGoodbyeOverUdp, EndsTheStreamAfterTheDatagramsSentBeforeIt)
{
  ScriptedRtspServer server;
  const size_t data = testsupport::ScriptUdpSession(server);
  const PacketRun run = MakePacketRun(std::vector<size_t>(300, 1316), 19);
  server.Do([&server, run, data](ScriptedConnection &connection) {
    unsigned dataPort = 0;
    unsigned controlPort = 0;
    for (const testsupport::ScriptedRequest &request : server.Requests())
      if (request.method == "SETUP")
        request.ClientPorts(dataPort, controlPort);
    // Paced in bursts: loopback UDP drops datagrams once the receive buffer is full, which a
    // slow (sanitizer) build under load would otherwise see as lost media.
    bool sent = true;
    for (size_t i = 0; i < run.packets.size() && sent; i++)
      sent = connection.SendUdp(data, dataPort, run.packets[i]) && ((i + 1) % 25 != 0 || connection.Pause(2));
    return sent && connection.SendUdp(data + 1, controlPort, ScriptedRtspServer::RtcpGoodbye({kSource}));
  });
  server.Start();
  EngineHarness harness;
  harness.Engine().SetUdpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);

  ASSERT_TRUE(harness.Initialize(server.Url()));
  ASSERT_TRUE(WaitUntil([&] { return Ended(harness); }));
  EXPECT_EQ(harness.TakeTrackBytes(), run.payload);
  harness.DestroyEngine();
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
}

// A short stream: the PLAY answer, the frames and the close come at once, possibly before the
// caller's Initialize has finished. The end stays.
TEST(RtspConnectionClosed, RightAfterPlayTheWholeStreamArrivesAndEnds)
{
  const PacketRun run = MakePacketRun({1316, 1316, 500}, 29);
  ScriptedRtspServer server;
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  testsupport::ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1"));
  server.ExpectMethod("PLAY").Do([run](ScriptedConnection &connection) {
    std::string bytes = testsupport::PlayAnswer();
    bytes.replace(bytes.find("{cseq}"), 6, std::to_string(connection.LastRequest().cseq));
    for (const auto &packet : run.packets)
    {
      const std::vector<uint8_t> frame = ScriptedRtspServer::Frame(0, packet);
      bytes.append(frame.begin(), frame.end());
    }
    const bool sent = connection.Send(bytes);
    connection.Close();
    return sent;
  });
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  ASSERT_TRUE(WaitUntil([&] { return Ended(harness); }));
  EXPECT_EQ(harness.TakeTrackBytes(), run.payload);
}

// A connection that breaks (a reset, not a close) is a failure, not an end: the stream is not
// reported as ended, and no TEARDOWN is tried on the broken connection.
TEST(RtspConnectionReset, IsNotTheEndOfTheStream)
{
  const PacketRun run = MakePacketRun({1316, 200}, 31);
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do(SendFrames(run)).Pause(100).Do([](ScriptedConnection &connection) {
    connection.Reset();
    return true;
  });
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(harness.CollectTrackBytes(run.payload.size()), run.payload);
  ASSERT_TRUE(WaitUntil([&] { return harness.LogContains(L"CurlWorker(): error while receiving data"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(Ended(harness));
  harness.DestroyEngine();
  EXPECT_FALSE(harness.LogContains(L"end of stream"));
  EXPECT_TRUE(harness.LogContains(L"StopReceivingData(): connection lost, no TEARDOWN sent"));
  EXPECT_FALSE(harness.LogContains(L"StopReceivingData(): error while sending RTSP TEARDOWN"));
}
