#include "platform/EventPoll.h"
#include "platform/WakeupEvent.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// A UDP socket bound to a free loopback port; closed by the test.
struct LoopbackSocket
{
  int descriptor = -1;
  sockaddr_in address{};

  LoopbackSocket()
  {
    descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (descriptor >= 0 && bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0)
      getsockname(descriptor, reinterpret_cast<sockaddr *>(&address), &length);
  }
  ~LoopbackSocket() { Close(); }
  LoopbackSocket(const LoopbackSocket &) = delete;
  LoopbackSocket &operator=(const LoopbackSocket &) = delete;

  void Close()
  {
    if (descriptor >= 0)
      close(descriptor);
    descriptor = -1;
  }
  SOCKET Socket() const { return static_cast<SOCKET>(descriptor); }
  // Sends one datagram to this socket from `from`.
  bool SendFrom(const LoopbackSocket &from) const
  {
    const char byte = 'x';
    return sendto(from.descriptor, &byte, 1, 0, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 1;
  }
  void Drain() const
  {
    char buffer[16];
    while (recv(descriptor, buffer, sizeof(buffer), MSG_DONTWAIT) > 0)
    {
    }
  }
};
} // namespace

TEST(EventPoll, ReportsTheReadySocketsAndRegistersOnlyWhenTheSetChanges)
{
  CEventPoll poll;
  ASSERT_TRUE(poll.IsValid());
  CWakeupEvent wake;
  LoopbackSocket first;
  LoopbackSocket second;
  LoopbackSocket sender;
  ASSERT_TRUE(wake.IsValid());
  ASSERT_GE(first.descriptor, 0);
  ASSERT_GE(second.descriptor, 0);

  SOCKET_POLL_ENTRY entries[3] = {
      {wake.GetDescriptor(), SOCKET_POLL_READ, 0}, {first.Socket(), SOCKET_POLL_READ, 0}, {second.Socket(), SOCKET_POLL_READ, 0}};
  const uint64_t identities[3] = {0, 1, 2};
  unsigned ready = 99;

  // Nothing waits: the time-out is a success with nothing ready.
  EXPECT_EQ(S_OK, poll.Wait(entries, identities, 3, 0, &ready));
  EXPECT_EQ(0u, ready);
  EXPECT_EQ(0u, entries[1].returnedEvents);

  // Only the socket that got a datagram is ready; level-triggered, it stays ready until drained.
  ASSERT_TRUE(second.SendFrom(sender));
  for (int pass = 0; pass < 2; pass++)
  {
    EXPECT_EQ(S_OK, poll.Wait(entries, identities, 3, 5000, &ready));
    EXPECT_EQ(1u, ready);
    EXPECT_EQ(0u, entries[0].returnedEvents);
    EXPECT_EQ(0u, entries[1].returnedEvents);
    EXPECT_NE(0u, entries[2].returnedEvents & SOCKET_POLL_READ);
  }
  second.Drain();
  wake.Signal();
  EXPECT_EQ(S_OK, poll.Wait(entries, identities, 3, 5000, &ready));
  EXPECT_EQ(1u, ready);
  EXPECT_NE(0u, entries[0].returnedEvents & SOCKET_POLL_READ);
  EXPECT_EQ(0u, entries[2].returnedEvents);
  wake.Clear();
  EXPECT_EQ(1u, poll.GetRegistrations());

  // A shorter list is a new set: the socket left out is no longer waited on.
  ASSERT_TRUE(second.SendFrom(sender));
  EXPECT_EQ(S_OK, poll.Wait(entries, identities, 2, 0, &ready));
  EXPECT_EQ(0u, ready);
  EXPECT_EQ(2u, poll.GetRegistrations());
  // Back to all three: the datagram that came meanwhile is seen.
  EXPECT_EQ(S_OK, poll.Wait(entries, identities, 3, 5000, &ready));
  EXPECT_EQ(1u, ready);
  EXPECT_NE(0u, entries[2].returnedEvents & SOCKET_POLL_READ);
  EXPECT_EQ(3u, poll.GetRegistrations());
}

TEST(EventPoll, ASocketOpenedAgainOnTheSameDescriptorIsWaitedOnWhenItsIdentityChanges)
{
  CEventPoll poll;
  ASSERT_TRUE(poll.IsValid());
  LoopbackSocket sender;
  LoopbackSocket old;
  ASSERT_GE(old.descriptor, 0);
  SOCKET_POLL_ENTRY entry{old.Socket(), SOCKET_POLL_READ, 0};
  uint64_t identity = 7;
  unsigned ready = 0;
  EXPECT_EQ(S_OK, poll.Wait(&entry, &identity, 1, 0, &ready));

  // Closing the socket drops it from the set; a new socket is put on the same number.
  const int number = old.descriptor;
  old.Close();
  LoopbackSocket reopened;
  ASSERT_GE(reopened.descriptor, 0);
  if (reopened.descriptor != number)
  {
    ASSERT_EQ(number, dup2(reopened.descriptor, number));
    close(reopened.descriptor);
    reopened.descriptor = number;
  }
  ASSERT_TRUE(reopened.SendFrom(sender));

  identity = 8;
  EXPECT_EQ(S_OK, poll.Wait(&entry, &identity, 1, 5000, &ready));
  EXPECT_EQ(1u, ready);
  EXPECT_NE(0u, entry.returnedEvents & SOCKET_POLL_READ);
  EXPECT_EQ(2u, poll.GetRegistrations());
}

TEST(EventPoll, RefusesMissingArguments)
{
  CEventPoll poll;
  SOCKET_POLL_ENTRY entry{INVALID_SOCKET, SOCKET_POLL_READ, 0};
  const uint64_t identity = 0;
  unsigned ready = 0;
  EXPECT_EQ(E_POINTER, poll.Wait(&entry, &identity, 1, 0, nullptr));
  EXPECT_EQ(E_POINTER, poll.Wait(nullptr, &identity, 1, 0, &ready));
  EXPECT_EQ(E_POINTER, poll.Wait(&entry, nullptr, 1, 0, &ready));
  // An invalid entry is left out of the set: nothing is ready.
  EXPECT_EQ(S_OK, poll.Wait(&entry, &identity, 1, 0, &ready));
  EXPECT_EQ(0u, ready);
}
