// A stop is prompt whatever the server does: a stop from another thread while the start waits for
// an answer ends the start at once, and the TEARDOWN of a stop is waited for a short bound only
// ("RtspTeardownTimeout", never longer than the receive time-out). velmora-receive with its
// default settings shows it: "-t 10" against a server that never answers the TEARDOWN, and a stop
// signal while the server leaves the SETUP unanswered.

#include "FaultHarness.h"

#include "tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <thread>

namespace
{
using namespace faults;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

// Scheduling on a busy machine running a sanitizer build; far below any receive time-out here.
constexpr Milliseconds kSlack(1500);
constexpr unsigned kLongTimeoutMs = 20000;
constexpr unsigned kTeardownDefaultMs = 2000;

size_t CountMethod(const ScriptedRtspServer &server, const std::string &method)
{
  const std::vector<std::string> methods = server.Methods();
  return static_cast<size_t>(std::count(methods.begin(), methods.end(), method));
}

bool WaitForMethod(const ScriptedRtspServer &server, const std::string &method, Milliseconds timeout)
{
  const auto end = Clock::now() + timeout;
  while (CountMethod(server, method) == 0)
  {
    if (Clock::now() >= end)
      return false;
    std::this_thread::sleep_for(Milliseconds(2));
  }
  return true;
}

enum class StopKind
{
  StopReceivingData,
  ClearSession,
};

struct StopDuringStartCase
{
  const char *name;
  const char *method; // the request the server leaves unanswered
  StopKind stop;
  bool teardown;      // tracks were set up: the stop sends TEARDOWN, which waits its bound
};

void PrintTo(const StopDuringStartCase &row, std::ostream *out)
{
  *out << row.name;
}

const StopDuringStartCase kStopsDuringStart[] = {
  {"options", "OPTIONS", StopKind::StopReceivingData, false},
  {"describe", "DESCRIBE", StopKind::StopReceivingData, false},
  {"setup", "SETUP", StopKind::StopReceivingData, false},
  {"setup_cleared", "SETUP", StopKind::ClearSession, false},
  {"play", "PLAY", StopKind::StopReceivingData, true},
};

class StopDuringStart : public ::testing::TestWithParam<StopDuringStartCase>
{
};

// With a receive time-out of 20 s the start would wait that long; the stop ends it at once and
// no further request (another transport kind, PLAY) goes out.
TEST_P(StopDuringStart, EndsTheRunningExchangeAtOnce)
{
  const StopDuringStartCase &row = GetParam();
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, row.method);
    SilenceAfterScript(server);
    server.Start();
    FaultHost host(server.Url(), {{L"RtspReceiveDataTimeout", std::to_wstring(kLongTimeoutMs)}, {L"RtspOpenConnectionMaximumAttempts", L"1"}});

    std::atomic<HRESULT> started{S_OK};
    std::atomic<bool> startReturned{false};
    Clock::time_point startEnd;
    std::thread starter([&] {
      started = host.Start();
      startEnd = Clock::now();
      startReturned = true;
    });
    ASSERT_TRUE(WaitForMethod(server, row.method, Milliseconds(10000))) << "the start never reached " << row.method;
    std::this_thread::sleep_for(Milliseconds(200));
    const auto stopStart = Clock::now();
    const Milliseconds stop = (row.stop == StopKind::StopReceivingData) ? host.Stop() : host.ClearSession();
    starter.join();
    ASSERT_TRUE(startReturned);

    const Milliseconds bound = (row.teardown ? Milliseconds(kTeardownDefaultMs) : Milliseconds(0)) + kSlack;
    EXPECT_LT(stop, bound);
    EXPECT_LT(std::chrono::duration_cast<Milliseconds>(startEnd - stopStart), bound) << "the start went on after the stop";
    EXPECT_EQ(started.load(), E_FAIL);
    EXPECT_FALSE(host.IsConnected());
    EXPECT_TRUE(host.LogContains(L"RTSP " + std::wstring(row.method, row.method + std::strlen(row.method)) +
                                 L" request abandoned: the start was stopped"));
    EXPECT_FALSE(host.LogContains(L"Initialize(): error while sending")) << "a stopped start is no failure";
    host.Destroy();
    server.Stop();
    // Nothing after the abandoned request but the TEARDOWN of set-up tracks.
    const std::vector<std::string> methods = server.Methods();
    ASSERT_FALSE(methods.empty());
    const auto abandoned = std::find(methods.begin(), methods.end(), row.method);
    ASSERT_NE(abandoned, methods.end());
    EXPECT_EQ(CountMethod(server, row.method), 1u);
    EXPECT_EQ(static_cast<size_t>(methods.end() - abandoned - 1), row.teardown ? 1u : 0u);
    EXPECT_EQ(CountMethod(server, "TEARDOWN"), row.teardown ? 1u : 0u);
  }
  leftovers.Check();
}

INSTANTIATE_TEST_SUITE_P(, StopDuringStart, ::testing::ValuesIn(kStopsDuringStart),
                         [](const auto &info) { return std::string(info.param.name); });

struct TeardownBoundCase
{
  const char *name;
  unsigned receiveTimeoutMs;
  const wchar_t *teardownTimeout; // "RtspTeardownTimeout", null: not given
  unsigned expectedWaitMs;
};

void PrintTo(const TeardownBoundCase &row, std::ostream *out)
{
  *out << row.name;
}

const TeardownBoundCase kTeardownBounds[] = {
  {"default", kLongTimeoutMs, nullptr, kTeardownDefaultMs},
  {"configured", kLongTimeoutMs, L"300", 300},
  {"not_longer_than_the_receive_time_out", 700, L"5000", 700},
  {"negative_takes_the_default", kLongTimeoutMs, L"-5", kTeardownDefaultMs},
  {"zero_sends_without_waiting", kLongTimeoutMs, L"0", 0},
};

class TeardownBound : public ::testing::TestWithParam<TeardownBoundCase>
{
};

// The server plays and never answers the TEARDOWN: the stop waits the bound, then ends; the
// TEARDOWN still reaches the server.
TEST_P(TeardownBound, StopWaitsForTheAnswerNoLongerThanTheBound)
{
  const TeardownBoundCase &row = GetParam();
  const PacketRun run = MakePacketRun(10, 1316, 77);
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, "");
    server.Do(SendFrames(run));
    SilenceAfterScript(server);
    server.Start();
    Parameters parameters = {{L"RtspReceiveDataTimeout", std::to_wstring(row.receiveTimeoutMs)}, {L"RtspOpenConnectionMaximumAttempts", L"1"}};
    if (row.teardownTimeout != nullptr)
      parameters.push_back({L"RtspTeardownTimeout", row.teardownTimeout});
    FaultHost host(server.Url(), parameters);

    ASSERT_EQ(host.Start(), S_OK);
    EXPECT_TRUE(host.PullBytes(run.payload.size(), Milliseconds(5000)));
    const Milliseconds stop = host.Stop();
    EXPECT_GE(stop, Milliseconds(row.expectedWaitMs)) << "the TEARDOWN answer was not waited for";
    EXPECT_LT(stop, Milliseconds(row.expectedWaitMs) + kSlack);
    EXPECT_TRUE(host.LogContains(L"StopReceivingData(): error while sending RTSP TEARDOWN: Timeout was reached"));
    host.Destroy();
    EXPECT_TRUE(server.WaitForRequests(5, 3000)) << "no TEARDOWN reached the server";
    server.Stop();
    EXPECT_EQ(CountMethod(server, "TEARDOWN"), 1u);
  }
  leftovers.Check();
}

INSTANTIATE_TEST_SUITE_P(, TeardownBound, ::testing::ValuesIn(kTeardownBounds),
                         [](const auto &info) { return std::string(info.param.name); });
// ----- velmora-receive with the default settings (receive time-out 20 s, TEARDOWN bound 2 s) -----

// The bounds a user can hold the tool to, whatever the server does.
constexpr Milliseconds kDurationRunBound(13000);
constexpr Milliseconds kSignalStopBound(3000);
constexpr unsigned kDurationSeconds = 10;

// Media every 10 ms without ever answering: the requests are read between frames (so that the
// TEARDOWN is recorded) until the client has gone or a minute is over.
ScriptedRtspServer::Step PlayWithoutAnswering(const PacketRun &run)
{
  return [run](ScriptedConnection &connection) {
    const auto end = Clock::now() + Milliseconds(60000);
    for (size_t i = 0; Clock::now() < end; i++)
    {
      if (!connection.SendFrame(0, run.packets[i % run.packets.size()]))
        return true;
      ScriptedRequest request;
      if (!connection.ReadRequest(request, 10) && !connection.IsOpen())
        return true;
    }
    return true;
  };
}

TEST(PromptStopReceiver, DurationEndsWithinTheTeardownBoundWhenTheTeardownIsNeverAnswered)
{
  const PacketRun run = MakePacketRun(50, 1316, 91);
  ScriptedRtspServer server;
  ScriptSessionUntil(server, Transport::Interleaved, "");
  server.Do(PlayWithoutAnswering(run));
  SilenceAfterScript(server);
  server.Start();

  const ToolRun result = RunReceiver(server.Url(), {"-t", std::to_string(kDurationSeconds)}, Milliseconds(60000));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_GE(result.duration, Milliseconds(kDurationSeconds * 1000));
  EXPECT_LT(result.duration, kDurationRunBound) << "the stop waited for the TEARDOWN answer";
  EXPECT_EQ(JsonField(result.stats, "end_reason"), "\"duration\"") << result.stats;
  EXPECT_FALSE(result.output.empty());
  EXPECT_TRUE(server.WaitForRequests(5, 5000));
  server.Stop();
  EXPECT_EQ(CountMethod(server, "TEARDOWN"), 1u);
}

class PromptStopReceiverSignal : public ::testing::TestWithParam<int>
{
};

// The signal comes a second into the wait for the SETUP answer, which would last 20 s: the tool
// ends by itself (no second signal) and sends nothing after the SETUP.
TEST_P(PromptStopReceiverSignal, DuringASilentSetupEndsTheToolAtOnce)
{
  ScriptedRtspServer server;
  ScriptSessionUntil(server, Transport::Interleaved, "SETUP");
  SilenceAfterScript(server);
  server.Start();
  testsupport::TemporaryFolder folder;
  const std::string stats = folder.Path() + "/stats.json";
  ToolProcess tool({"-q", "--log-dir", folder.Path(), "-o", folder.Path() + "/out.ts", "--stats", stats, server.Url()});
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(WaitForMethod(server, "SETUP", Milliseconds(10000))) << "the start never reached SETUP";
  std::this_thread::sleep_for(Milliseconds(1000));

  const auto signalled = Clock::now();
  tool.Signal(GetParam());
  const ToolResult result = tool.Wait(Milliseconds(30000));
  const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - signalled);
  EXPECT_LT(took, kSignalStopBound);
  // Ended by itself, not by the signal, and without a byte: exit 4, not a failed start (3).
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_TRUE(Contains(result.err, "velmora-receive: no media arrived in 0.0 s (stopped during the start)\n")) << result.err;
  EXPECT_EQ(JsonField(testsupport::ReadFileText(stats), "bytes"), "0");
  server.Stop();
  EXPECT_EQ(CountMethod(server, "SETUP"), 1u);
  EXPECT_EQ(server.Methods().back(), "SETUP");
}

INSTANTIATE_TEST_SUITE_P(, PromptStopReceiverSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto &info) { return std::string(info.param == SIGINT ? "sigint" : "sigterm"); });
} // namespace
