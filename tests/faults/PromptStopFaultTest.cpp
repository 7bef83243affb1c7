// A stop is prompt whatever the server does: a stop from another thread while the start waits for
// an answer ends the start at once, and the TEARDOWN of a stop is waited for a short bound only
// ("RtspTeardownTimeout", never longer than the receive time-out).

#include "FaultHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <thread>

namespace
{
using namespace faults;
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
} // namespace
