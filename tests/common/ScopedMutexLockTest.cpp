#include "common/ScopedMutexLock.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// What another thread gets when it tries the mutex for a short while (it releases what it got).
DWORD TryFromOtherThread(HANDLE mutex)
{
  DWORD result = WAIT_FAILED;
  std::thread other([&] {
    result = WaitForSingleObject(mutex, 50);
    if (result == WAIT_OBJECT_0)
      ReleaseMutex(mutex);
  });
  other.join();
  return result;
}

TEST(ScopedMutexLock, HoldsForTheScopeOnly)
{
  HANDLE mutex = CreateMutexW(nullptr, false, nullptr);
  {
    ScopedMutexLock lock(mutex);
    EXPECT_TRUE(lock.IsLocked());
    EXPECT_EQ(WAIT_TIMEOUT, TryFromOtherThread(mutex));
  }
  EXPECT_EQ(WAIT_OBJECT_0, TryFromOtherThread(mutex));
  CloseHandle(mutex);
}

TEST(ScopedMutexLock, ReleasesNothingItDidNotTake)
{
  ScopedMutexLock none(nullptr);
  EXPECT_FALSE(none.IsLocked());

  HANDLE mutex = CreateMutexW(nullptr, false, nullptr);
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
  std::thread holder([&] {
    WaitForSingleObject(mutex, INFINITE);
    held = true;
    while (!done)
      Sleep(1);
    ReleaseMutex(mutex);
  });
  while (!held)
    Sleep(1);
  {
    ScopedMutexLock timedOut(mutex, 10);
    EXPECT_FALSE(timedOut.IsLocked());
  }
  // The failed lock released nothing: the holder still has it.
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 10));
  done = true;
  holder.join();
  CloseHandle(mutex);
}
} // namespace
