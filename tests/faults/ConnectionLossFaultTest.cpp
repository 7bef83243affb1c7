// The server closes the RTSP connection: in the middle of the stream the stream ends (every byte
// that arrived before the close is handed over, then the final length and the end of the stream,
// and the host does not open it again); in the middle of an exchange the start fails at once,
// not after the time-out.

#include "FaultHarness.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
using namespace faults;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

// Far longer than any of these runs should need: an end that is only noticed through it is a
// failure.
constexpr unsigned kTimeoutMs = 30000;
const std::string kTimeoutSetting = "RtspReceiveDataTimeout=" + std::to_string(kTimeoutMs);
const Milliseconds kEndWithin = HangBound(Milliseconds(0));
const Milliseconds kStopWithin = HangBound(Milliseconds(0));

struct MidStreamCloseCase
{
  const char *name;
  Transport transport;
  size_t packets;
  size_t payloadSize;
  bool cutLastFrame; // a part of one more frame precedes the close
};

void PrintTo(const MidStreamCloseCase &row, std::ostream *out)
{
  *out << row.name;
}

const MidStreamCloseCase kMidStreamCloses[] = {
  {"interleaved_after_whole_frames", Transport::Interleaved, 200, 1316, false},
  {"interleaved_in_the_middle_of_a_frame", Transport::Interleaved, 50, 1316, true},
  {"interleaved_before_any_frame", Transport::Interleaved, 0, 1316, false},
  {"udp_datagrams_sent_before_the_close", Transport::Udp, 120, 1316, false},
};

ScriptedRtspServer::Step SendUdpPackets(const ScriptedRtspServer &server, size_t dataSocket, const PacketRun &run)
{
  return [&server, dataSocket, run](ScriptedConnection &connection) {
    const unsigned port = ClientDataPort(server);
    for (size_t i = 0; i < run.packets.size(); i++)
    {
      if (!connection.SendUdp(dataSocket, port, run.packets[i]))
        return false;
      // Loopback drops what the receiving socket has no room for; the run is no UDP flood.
      if (i % 16 == 15 && !connection.Pause(1))
        return false;
    }
    return true;
  };
}

class ServerClosesMidStream : public ::testing::TestWithParam<MidStreamCloseCase>
{
};

TEST_P(ServerClosesMidStream, EndsTheStreamWithEveryByteThatArrivedBeforeTheClose)
{
  const MidStreamCloseCase &row = GetParam();
  const PacketRun run = MakePacketRun(row.packets, row.payloadSize, 101);
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    const size_t dataSocket = ScriptSessionUntil(server, row.transport, "");
    if (row.transport == Transport::Udp)
      server.Do(SendUdpPackets(server, dataSocket, run));
    else
      server.Do(SendFrames(run));
    if (row.cutLastFrame)
    {
      const std::vector<uint8_t> frame = ScriptedRtspServer::Frame(0, MakePacketRun(1, 1316, 7).packets[0]);
      server.SendBytes(std::vector<uint8_t>(frame.begin(), frame.begin() + frame.size() / 2));
    }
    server.CloseConnection();
    server.Start();
    FaultHost host(server.Url(), RunParameters(kTimeoutMs, row.transport));

    ASSERT_EQ(host.Start(), S_OK);
    ASSERT_TRUE(server.WaitScriptDone());
    const auto closed = Clock::now();
    EXPECT_TRUE(host.PullUntilEnd(kEndWithin)) << "no end of stream within " << kEndWithin.count() << " ms of the close";
    const auto ended = Clock::now();
    const PullState &state = host.State();
    EXPECT_EQ(state.bytes, run.payload) << state.bytes.size() << " of " << run.payload.size() << " bytes";
    EXPECT_TRUE(state.positionsContiguous);
    if (state.endOfStream)
    {
      EXPECT_TRUE(state.finalLength);
      EXPECT_EQ(state.totalLength, static_cast<int64_t>(run.payload.size()));
      EXPECT_EQ(state.endPosition, run.payload.empty() ? 0 : static_cast<int64_t>(run.payload.size()) - 1);
    }
    EXPECT_LT(ended - closed, kEndWithin);
    EXPECT_LT(host.Stop(), kStopWithin);
    EXPECT_FALSE(host.LogContains(L"error while sending, receiving or processing data"));
  }
  leftovers.Check();
}

INSTANTIATE_TEST_SUITE_P(, ServerClosesMidStream, ::testing::ValuesIn(kMidStreamCloses),
                         [](const auto &info) { return std::string(info.param.name); });

// The user's view: a finite stream is written once, the run ends with exit code 0 and the end of
// the stream, and no second attempt is made (the time-out would have caused one).
TEST(ServerClosesMidStreamReceiver, WritesTheStreamOnceAndExitsZero)
{
  const PacketRun run = MakePacketRun(300, 1316, 211);
  ScriptedRtspServer server;
  ScriptSessionUntil(server, Transport::Interleaved, "");
  server.Do(SendFrames(run)).CloseConnection();
  server.Start();

  const ToolRun result =
    RunReceiver(server.Url(), {"--set", kTimeoutSetting, "--set", "RtspOpenConnectionMaximumAttempts=2"},
                Milliseconds(3 * kTimeoutMs));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.output, run.payload) << result.output.size() << " of " << run.payload.size() << " bytes";
  EXPECT_EQ(JsonField(result.stats, "end_of_stream"), "true") << result.stats;
  EXPECT_EQ(JsonField(result.stats, "final_length"), std::to_string(run.payload.size())) << result.stats;
  EXPECT_EQ(JsonField(result.stats, "attempts"), "1") << result.stats;
  EXPECT_EQ(JsonField(result.stats, "error"), "null") << result.stats;
  EXPECT_LT(result.duration, HangBound(Milliseconds(0))) << "the end must not wait for the time-out";
}

struct ExchangeCloseCase
{
  const char *name;
  const char *method; // read, then the connection is closed instead of an answer
};

void PrintTo(const ExchangeCloseCase &row, std::ostream *out)
{
  *out << row.name;
}

const ExchangeCloseCase kExchangeCloses[] = {
  {"options", "OPTIONS"},
  {"describe", "DESCRIBE"},
  {"setup", "SETUP"},
  // Tracks were set up: the failed start ends the session, with no connection to carry TEARDOWN.
  {"play", "PLAY"},
};

class ServerClosesDuringExchange : public ::testing::TestWithParam<ExchangeCloseCase>
{
};

TEST_P(ServerClosesDuringExchange, StartFailsAtOnceAndLeavesNothingBehind)
{
  const ExchangeCloseCase &row = GetParam();
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, row.method);
    server.ExpectMethod(row.method).CloseConnection();
    server.Start();
    FaultHost host(server.Url(), RunParameters(kTimeoutMs));

    EXPECT_EQ(host.Start(), E_FAIL);
    EXPECT_LT(host.StartDuration(), HangBound(Milliseconds(0))) << "a closed connection is no time-out";
    EXPECT_FALSE(host.IsConnected());
    host.PullFor(Milliseconds(50));
    EXPECT_TRUE(host.State().bytes.empty());
    EXPECT_FALSE(host.State().endOfStream);
    EXPECT_TRUE(host.LogContains(L"connection closed by the RTSP server"));
    host.Destroy();
    server.Stop();
    const std::vector<std::string> methods = server.Methods();
    ASSERT_FALSE(methods.empty());
    EXPECT_EQ(methods.back(), row.method) << "nothing can be sent after the close";
  }
  leftovers.Check();
}

INSTANTIATE_TEST_SUITE_P(, ServerClosesDuringExchange, ::testing::ValuesIn(kExchangeCloses),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ServerClosesDuringExchangeReceiver, ExitsThreeNamingTheLostConnection)
{
  ScriptedRtspServer server;
  ScriptSessionUntil(server, Transport::Interleaved, "SETUP");
  server.ExpectMethod("SETUP").CloseConnection();
  server.Start();

  const ToolRun result = RunReceiver(server.Url(), {"--set", kTimeoutSetting, "--set", "RtspOpenConnectionMaximumAttempts=1"},
                                     Milliseconds(3 * kTimeoutMs));
  EXPECT_EQ(result.exitCode, 3) << result.err;
  const std::string address = "127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(CauseLine(result.err), "could not start (1 attempt): connection to " + address + " lost during SETUP")
    << result.err;
  EXPECT_EQ(JsonField(result.stats, "end_of_stream"), "false") << result.stats;
  EXPECT_LT(result.duration, HangBound(Milliseconds(0)));
}
} // namespace
