// The worker of an idle session sleeps until something happens: a request of the caller, a
// keep-alive due, the stop. None of them may wait for the longest sleep.

#include "SessionTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using sessiontest::EngineHarness;
using testsupport::ScriptedRtspServer;

double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

// A session that gets no media still sends its keep-alive requests on their schedule, though
// nothing else wakes its worker (its longest sleep is 1 s).
TEST(RtspWorkerWake, IdleSessionKeepsItsKeepAliveSchedule)
{
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Start();
  EngineHarness harness;
  harness.Engine().SetKeepAliveInterval(150);
  ASSERT_TRUE(harness.Initialize(server.Url()));
  const auto start = std::chrono::steady_clock::now();
  // OPTIONS, DESCRIBE, SETUP, PLAY and then four keep-alive requests.
  ASSERT_TRUE(sessiontest::WaitUntil([&] { return server.Requests().size() >= 8; }, 5000));
  EXPECT_LT(SecondsSince(start), 3.0);
  harness.DestroyEngine();
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
}

// Without keep-alive nothing is due: the worker sleeps its longest sleep. The stop (TEARDOWN, then
// the end of the worker) wakes it at once, so the worker ends well within the base's exit wait and
// is never given up on.
TEST(RtspWorkerWake, StopWakesTheSleepingWorker)
{
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Start();
  EngineHarness harness;
  harness.Engine().SetKeepAliveInterval(-1);
  ASSERT_TRUE(harness.Initialize(server.Url()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto start = std::chrono::steady_clock::now();
  harness.DestroyEngine();
  EXPECT_LT(SecondsSince(start), 0.9);
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
  EXPECT_FALSE(harness.LogContains(L"thread didn't exit"));
}
