#include "platform/WakeupEvent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
// Polls the event's descriptor for reading: true when it is readable within the time.
bool Readable(const CWakeupEvent &event, DWORD milliseconds)
{
  SOCKET_POLL_ENTRY entry{event.GetDescriptor(), SOCKET_POLL_READ, 0};
  unsigned ready = 0;
  return SUCCEEDED(SocketPoll(&entry, 1, milliseconds, &ready)) && ready == 1 && (entry.returnedEvents & SOCKET_POLL_READ) != 0;
}
} // namespace

TEST(WakeupEvent, SignalsStayUntilClearedAndWakeAWaitingPoll)
{
  CWakeupEvent event;
  ASSERT_TRUE(event.IsValid());
  EXPECT_FALSE(Readable(event, 0));
  // Several signals before the waiter looks are one wake-up; clearing takes them all.
  event.Signal();
  event.Signal();
  EXPECT_TRUE(Readable(event, 0));
  EXPECT_TRUE(Readable(event, 0));
  event.Clear();
  EXPECT_FALSE(Readable(event, 0));
  event.Clear();
  EXPECT_FALSE(Readable(event, 0));

  // A signal from another thread ends a long wait at once.
  const auto start = std::chrono::steady_clock::now();
  std::thread signaller([&event]() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    event.Signal();
  });
  EXPECT_TRUE(Readable(event, 10000));
  signaller.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
