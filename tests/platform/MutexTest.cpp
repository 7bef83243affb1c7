/*
 * Checks that a mutex, unnamed or named, can be taken repeatedly by its holder, keeps other
 * threads out and is released only by the thread that holds it. Named ones are also checked across
 * handles and across processes, and for the lock file they leave in the log folder. Since the
 * holder can always take the mutex again, exclusion is observed from a second thread or a forked
 * child. Tests that use a name first set up a temporary log folder.
 */
#include "platform/Mutex.h"
#include "platform/Time.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace
{
const wchar_t *const kLogMutexName = L"Global\\Velmora";

// What another thread gets when it tries the mutex for a short while (it releases what it got).
DWORD TryFromOtherThread(HANDLE mutex, DWORD milliseconds = 50)
{
  DWORD result = WAIT_FAILED;
  // A separate thread is needed: the calling thread may be the holder, and its own wait would then
  // succeed. The join makes the result safe to read afterwards.
  std::thread other([&] {
    result = WaitForSingleObject(mutex, milliseconds);
    if (result == WAIT_OBJECT_0)
      ReleaseMutex(mutex);
  });
  other.join();
  return result;
}

// Runs each test once with a null name and once with the log's name, so both kinds must behave
// alike.
class MutexKinds : public ::testing::TestWithParam<const wchar_t *>
{
protected:
  testsupport::TemporaryLogFolder logFolder;
};

TEST_P(MutexKinds, HolderMayTakeItAgain)
{
  HANDLE mutex = CreateMutexW(nullptr, false, GetParam());
  ASSERT_NE(nullptr, mutex);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));
  // The second take succeeds even with no waiting time and raises the hold count to two, so two
  // releases are needed before another thread gets in.
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
  EXPECT_TRUE(ReleaseMutex(mutex));
  // Still held once: other threads stay out.
  EXPECT_EQ(WAIT_TIMEOUT, TryFromOtherThread(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex)) << "released more often than taken";
  EXPECT_EQ(WAIT_OBJECT_0, TryFromOtherThread(mutex));
  EXPECT_TRUE(CloseHandle(mutex));
}

TEST_P(MutexKinds, ExcludesOtherThreads)
{
  HANDLE mutex = CreateMutexW(nullptr, false, GetParam());
  ASSERT_NE(nullptr, mutex);
  // Threads increment a counter in two unprotected steps; the mutex must keep them apart.
  int counter = 0;
  // Atomics record the overlap, so this check does not itself depend on the mutex being tested.
  std::atomic<bool> overlapped{false};
  std::atomic<int> inside{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; i++)
      {
        if (WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0)
          return;
        // fetch_add returns the value before the addition; anything but zero means another thread
        // is already between wait and release.
        if (inside.fetch_add(1) != 0)
          overlapped = true;
        const int value = counter;
        // Yielding between the read and the write, at i = 0, 500, 1000 and 1500, gives other
        // threads a chance to cause a lost update if exclusion fails.
        if (i % 500 == 0)
          std::this_thread::yield();
        counter = value + 1;
        inside.fetch_sub(1);
        ReleaseMutex(mutex);
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_FALSE(overlapped);
  // Four threads with 2000 rounds each give 8000; a lost update or a failed wait would leave less.
  EXPECT_EQ(8000, counter);
  CloseHandle(mutex);
}

TEST_P(MutexKinds, OnlyTheHolderMayRelease)
{
  // The second argument makes the creating thread the owner at once, without a wait.
  HANDLE mutex = CreateMutexW(nullptr, true, GetParam());
  ASSERT_NE(nullptr, mutex);
  bool releasedByOther = true;
  std::thread other([&] { releasedByOther = ReleaseMutex(mutex); });
  other.join();
  EXPECT_FALSE(releasedByOther);
  EXPECT_EQ(WAIT_TIMEOUT, TryFromOtherThread(mutex)) << "created owned: held by this thread";
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

INSTANTIATE_TEST_SUITE_P(, MutexKinds, ::testing::Values(nullptr, kLogMutexName),
                         [](const auto &info) { return std::string(info.param == nullptr ? "unnamed" : "named"); });

TEST(NamedMutex, HandlesOfOneNameAreOneMutex)
{
  testsupport::TemporaryLogFolder logFolder;
  HANDLE first = CreateMutexW(nullptr, false, kLogMutexName);
  HANDLE second = CreateMutexW(nullptr, false, kLogMutexName);
  // A different name must give an independent mutex, which stays free while the first is held.
  HANDLE other = CreateMutexW(nullptr, false, L"Global\\SomethingElse");
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  ASSERT_NE(nullptr, other);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, INFINITE));
  EXPECT_EQ(WAIT_TIMEOUT, TryFromOtherThread(second));
  EXPECT_EQ(WAIT_OBJECT_0, TryFromOtherThread(other));
  // The holding thread takes it again through the other handle (the logger does so per line).
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, INFINITE));
  EXPECT_TRUE(ReleaseMutex(second));
  EXPECT_TRUE(ReleaseMutex(first));
  // Closing one handle keeps the mutex alive for the other.
  CloseHandle(first);
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(second, 0));
  EXPECT_TRUE(ReleaseMutex(second));
  CloseHandle(second);
  CloseHandle(other);
}

TEST(NamedMutex, LockFileLiesBesideTheLog)
{
  testsupport::TemporaryLogFolder logFolder;
  HANDLE mutex = CreateMutexW(nullptr, false, kLogMutexName);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  bool found = false;
  for (const auto &entry : std::filesystem::directory_iterator(logFolder.LogFolder()))
    found = found || entry.path().extension() == ".lock";
  EXPECT_TRUE(found);
}

TEST(NamedMutex, WorksWithoutLogFolder)
{
  testsupport::TemporaryLogFolder dataFolder;
  // Without the log folder there is no place for a lock file, yet the mutex must still exclude
  // other threads.
  std::filesystem::remove_all(dataFolder.DataFolder() + "/Team Ferrowen");
  HANDLE mutex = CreateMutexW(nullptr, false, kLogMutexName);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));
  EXPECT_EQ(WAIT_TIMEOUT, TryFromOtherThread(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);
  EXPECT_TRUE(std::filesystem::is_empty(dataFolder.DataFolder())) << "no folder is created";
}

// The tick count is system-wide, so ticks of the two processes can be compared.
TEST(NamedMutex, ExcludesOtherProcesses)
{
  testsupport::TemporaryLogFolder logFolder;
  // One pipe tells the child when to start, the other brings its results back.
  int toChild[2];
  int toParent[2];
  ASSERT_EQ(0, pipe(toChild));
  ASSERT_EQ(0, pipe(toParent));
  // The child is forked before this process holds any mutex, so it starts with none of its state.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    char go = 0;
    // The child blocks here until the parent holds the mutex; otherwise its short wait could
    // succeed.
    if (read(toChild[0], &go, 1) != 1)
      _exit(2);
    HANDLE mutex = CreateMutexW(nullptr, false, kLogMutexName);
    const DWORD shortWait = WaitForSingleObject(mutex, 100);
    if (write(toParent[1], &shortWait, sizeof(shortWait)) != static_cast<ssize_t>(sizeof(shortWait)))
      _exit(3);
    const DWORD longWait = WaitForSingleObject(mutex, INFINITE);
    const DWORD acquiredAt = GetTickCount();
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    const DWORD report[2] = {longWait, acquiredAt};
    // _exit ends the child at once, so it neither runs the remaining tests nor destroys the
    // temporary folder that the parent still uses.
    _exit(write(toParent[1], report, sizeof(report)) == static_cast<ssize_t>(sizeof(report)) ? 0 : 3);
  }
  HANDLE mutex = CreateMutexW(nullptr, false, kLogMutexName);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE));
  ASSERT_EQ(1, write(toChild[1], "g", 1));
  DWORD shortWait = WAIT_FAILED;
  EXPECT_EQ(static_cast<ssize_t>(sizeof(shortWait)), read(toParent[0], &shortWait, sizeof(shortWait)));
  // Gives the child time to enter its endless wait, so that the release has a waiter to wake.
  Sleep(50);
  // Taken before the release, so a correct child cannot report an earlier tick.
  const DWORD releasedAt = GetTickCount();
  EXPECT_TRUE(ReleaseMutex(mutex));
  DWORD report[2] = {WAIT_FAILED, 0};
  EXPECT_EQ(static_cast<ssize_t>(sizeof(report)), read(toParent[0], report, sizeof(report)));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(WAIT_TIMEOUT, shortWait) << "the child got the mutex while this process held it";
  EXPECT_EQ(WAIT_OBJECT_0, report[0]);
  // The signed difference survives a wrap of the tick count: released at 0xFFFFFFF0 and acquired
  // at 0x10 gives 32, not a negative number.
  EXPECT_GE(static_cast<int32_t>(report[1] - releasedAt), 0) << "the child got the mutex before it was released";
  CloseHandle(mutex);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
    close(fd);
}
} // namespace
