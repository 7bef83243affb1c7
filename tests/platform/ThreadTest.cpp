#include "platform/Thread.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
struct Gate
{
  std::atomic<bool> open{false};
  std::atomic<DWORD> seenId{0};
};

DWORD WaitAtGate(void *parameter)
{
  Gate *gate = static_cast<Gate *>(parameter);
  gate->seenId = GetCurrentThreadId();
  while (!gate->open)
    Sleep(1);
  return 42;
}

// Opens the gate and waits for the thread at the end of the scope, also when a check failed.
struct ThreadGuard
{
  Gate &gate;
  HANDLE thread;
  ~ThreadGuard()
  {
    gate.open = true;
    if (thread != nullptr)
    {
      WaitForSingleObject(thread, INFINITE);
      CloseHandle(thread);
    }
  }
};

TEST(Thread, BoundedWaitTimesOutWhileTheThreadRunsAndSucceedsAfterItsEnd)
{
  Gate gate;
  DWORD threadId = 0;
  ThreadGuard guard{gate, CreateThread(nullptr, 0, WaitAtGate, &gate, 0, &threadId)};
  ASSERT_NE(nullptr, guard.thread);
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(guard.thread, 20));
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeThread(guard.thread, &exitCode));
  EXPECT_EQ(STILL_ACTIVE, exitCode);

  gate.open = true;
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(guard.thread, INFINITE));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(guard.thread, 0));
  ASSERT_TRUE(GetExitCodeThread(guard.thread, &exitCode));
  EXPECT_EQ(42u, exitCode);
  EXPECT_EQ(gate.seenId.load(), threadId);
  EXPECT_NE(GetCurrentThreadId(), threadId);
}

TEST(Thread, CreationWithoutRoutineOrWithFlagsIsRefused)
{
  Gate gate;
  gate.open = true;
  EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, &gate, 0, nullptr));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ(nullptr, CreateThread(nullptr, 0, WaitAtGate, &gate, 4, nullptr));
  DWORD exitCode = 0;
  EXPECT_FALSE(GetExitCodeThread(nullptr, &exitCode));
}
} // namespace
