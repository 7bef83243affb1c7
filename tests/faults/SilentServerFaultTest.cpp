// The server stops answering in the middle of an exchange: the start fails once the time-out
// has run out for each request that was left waiting (never later), and the TEARDOWN of a stop
// that the server leaves unanswered costs one time-out at most.

#include "FaultHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

namespace
{
using namespace faults;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

constexpr unsigned kTimeoutMs = 1000;
// How long the server goes on without answering: a client that waits for anything but its
// time-out takes this long, far beyond the bounds.
constexpr unsigned kSilenceMs = 60000;

size_t CountMethod(const ScriptedRtspServer &server, const std::string &method)
{
  const std::vector<std::string> methods = server.Methods();
  return static_cast<size_t>(std::count(methods.begin(), methods.end(), method));
}

struct SilentStartCase
{
  const char *name;
  const char *method;      // the first request left unanswered; nothing is answered after it
  unsigned waits;          // requests that each wait for their whole time-out
  size_t setups;           // SETUP requests the server receives
  bool teardown;           // the failed start ends with a TEARDOWN
};

void PrintTo(const SilentStartCase &row, std::ostream *out)
{
  *out << row.name;
}

// A request of the start that gets no answer gives the connection up: no further transport kind
// is tried on it and no TEARDOWN goes out, so the start costs one time-out.
const SilentStartCase kSilentStarts[] = {
  {"options", "OPTIONS", 1, 0, false},
  {"setup", "SETUP", 1, 1, false},
  {"play", "PLAY", 1, 1, false},
};

class SilentServerDuringStart : public ::testing::TestWithParam<SilentStartCase>
{
};

TEST_P(SilentServerDuringStart, StartFailsAfterTheTimeOutsAndLeavesNothingBehind)
{
  const SilentStartCase &row = GetParam();
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, row.method);
    SilenceAfterScript(server);
    server.Start();
    FaultHost host(server.Url(), RunParameters(kTimeoutMs));

    EXPECT_EQ(host.Start(), E_FAIL);
    const Milliseconds least(row.waits * kTimeoutMs);
    EXPECT_GE(host.StartDuration(), least);
    EXPECT_LT(host.StartDuration(), HangBound(least));
    EXPECT_FALSE(host.IsConnected());
    EXPECT_TRUE(host.LogContains(L"error while sending RTSP " + Wide(row.method) + L": Timeout was reached"));
    host.Destroy();
    server.Stop();
    EXPECT_EQ(CountMethod(server, "SETUP"), row.setups);
    EXPECT_EQ(CountMethod(server, "TEARDOWN"), row.teardown ? 1u : 0u);
  }
  leftovers.Check();
}

INSTANTIATE_TEST_SUITE_P(, SilentServerDuringStart, ::testing::ValuesIn(kSilentStarts),
                         [](const auto &info) { return std::string(info.param.name); });

struct SilentStartToolCase
{
  const char *name;
  const char *method;
};

void PrintTo(const SilentStartToolCase &row, std::ostream *out)
{
  *out << row.name;
}

const SilentStartToolCase kSilentStartTools[] = {{"setup", "SETUP"}, {"play", "PLAY"}};

class SilentServerDuringStartReceiver : public ::testing::TestWithParam<SilentStartToolCase>
{
};

TEST_P(SilentServerDuringStartReceiver, ExitsThreeNamingTheRequestLeftUnanswered)
{
  ScriptedRtspServer server;
  ScriptSessionUntil(server, Transport::Interleaved, GetParam().method);
  SilenceAfterScript(server);
  server.Start();

  const ToolRun result = RunReceiver(server.Url(), {"--set", "RtspReceiveDataTimeout=1000", "--set",
                                                    "RtspOpenConnectionMaximumAttempts=1"},
                                     Milliseconds(20000));
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_EQ(CauseLine(result.err), "could not start (1 attempt): no answer from 127.0.0.1:" + std::to_string(server.Port()) +
                                     " in time (" + GetParam().method + ")")
    << result.err;
  EXPECT_EQ(JsonField(result.stats, "bytes"), "0") << result.stats;
}

INSTANTIATE_TEST_SUITE_P(, SilentServerDuringStartReceiver, ::testing::ValuesIn(kSilentStartTools),
                         [](const auto &info) { return std::string(info.param.name); });

// ----- the TEARDOWN of a stop -----

// Media while the stop runs, without ever answering: the server reads the requests between
// frames (so that the TEARDOWN is recorded) until the client has gone.
ScriptedRtspServer::Step StreamWithoutAnswering(const PacketRun &run)
{
  return [run](ScriptedConnection &connection) {
    const auto end = Clock::now() + Milliseconds(kSilenceMs);
    for (size_t i = 0; Clock::now() < end; i++)
    {
      if (!connection.SendFrame(0, run.packets[i % run.packets.size()]))
        return true;
      ScriptedRequest request;
      if (i % 20 == 19 && !connection.ReadRequest(request, 1) && !connection.IsOpen())
        return true;
      if (i % 20 == 19 && !connection.Pause(1))
        return true;
    }
    return true;
  };
}

struct UnansweredTeardownCase
{
  const char *name;
  bool mediaGoesOn;   // frames keep coming while the TEARDOWN waits
  bool serverReads;   // the server reads what arrives (else the request only fills its socket)
};

void PrintTo(const UnansweredTeardownCase &row, std::ostream *out)
{
  *out << row.name;
}

const UnansweredTeardownCase kUnansweredTeardowns[] = {
  {"silent_server", false, true},
  {"media_goes_on_without_an_answer", true, true},
  {"server_reads_nothing_more", false, false},
};

class UnansweredTeardown : public ::testing::TestWithParam<UnansweredTeardownCase>
{
};

TEST_P(UnansweredTeardown, StopTakesOneTimeOutAtMost)
{
  const UnansweredTeardownCase &row = GetParam();
  const PacketRun run = MakePacketRun(40, 1316, 301);
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, "");
    if (row.mediaGoesOn)
      server.Do(StreamWithoutAnswering(run));
    else
      server.Do(SendFrames(run));
    if (!row.serverReads)
      server.Pause(kSilenceMs);
    SilenceAfterScript(server);
    server.Start();
    FaultHost host(server.Url(), RunParameters(kTimeoutMs));

    ASSERT_EQ(host.Start(), S_OK);
    EXPECT_TRUE(host.PullBytes(run.payload.size(), Milliseconds(20000)));
    EXPECT_TRUE(std::equal(run.payload.begin(), run.payload.end(), host.State().bytes.begin(),
                           host.State().bytes.begin() + std::min(host.State().bytes.size(), run.payload.size())));
    const Milliseconds stop = host.Stop();
    EXPECT_GE(stop, Milliseconds(kTimeoutMs)) << "the TEARDOWN was not waited for";
    EXPECT_LT(stop, HangBound(Milliseconds(kTimeoutMs)));
    EXPECT_TRUE(host.LogContains(L"StopReceivingData(): error while sending RTSP TEARDOWN: Timeout was reached"));
    EXPECT_FALSE(host.IsConnected());
    host.Destroy();
    if (row.serverReads)
    {
      EXPECT_TRUE(server.WaitForRequests(5, 20000)) << "no TEARDOWN reached the server";
      server.Stop();
      EXPECT_EQ(CountMethod(server, "TEARDOWN"), 1u);
    }
  }
  leftovers.Check();
}

INSTANTIATE_TEST_SUITE_P(, UnansweredTeardown, ::testing::ValuesIn(kUnansweredTeardowns),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
