// Receiving several datagrams with one call: each keeps its own boundaries and its sender, a
// datagram larger than its room is marked, and nothing waiting is the would-block error.

#include "platform/Socket.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A UDP socket on 127.0.0.1 with a port picked by the system; closed with the object.
class LoopbackSocket
{
public:
  LoopbackSocket() : descriptor(::socket(AF_INET, SOCK_DGRAM, 0))
  {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(this->descriptor, reinterpret_cast<sockaddr *>(&address), sizeof(address));
  }
  ~LoopbackSocket() { ::close(this->descriptor); }
  LoopbackSocket(const LoopbackSocket &) = delete;
  LoopbackSocket &operator=(const LoopbackSocket &) = delete;

  SOCKET Handle() const { return static_cast<SOCKET>(this->descriptor); }
  unsigned Port() const
  {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(this->descriptor, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
  }
  void SendTo(const LoopbackSocket &target, const std::string &bytes) const
  {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(target.Port()));
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              ::sendto(this->descriptor, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&address), sizeof(address)));
  }

private:
  int descriptor;
};

struct Slots
{
  explicit Slots(unsigned count, unsigned size) : rooms(count, std::vector<char>(size)), datagrams(count)
  {
    for (unsigned i = 0; i < count; i++)
      this->datagrams[i] = SOCKET_DATAGRAM{this->rooms[i].data(), size, 0, false, 0, {}, false, 0};
  }
  std::string Text(unsigned index) const { return std::string(this->rooms[index].data(), this->datagrams[index].received); }

  std::vector<std::vector<char>> rooms;
  std::vector<SOCKET_DATAGRAM> datagrams;
};

unsigned PortOf(const SOCKET_DATAGRAM &datagram)
{
  SOCKET_ADDRESS_IPV4 address{};
  std::memcpy(&address, datagram.address, sizeof(address));
  return NetworkToHost16(address.port);
}

TEST(SocketReceiveBatch, KeepsDatagramBoundariesOrderAndSenders)
{
  LoopbackSocket receiver;
  LoopbackSocket first;
  LoopbackSocket second;
  first.SendTo(receiver, "one");
  second.SendTo(receiver, "two two");
  first.SendTo(receiver, "");
  first.SendTo(receiver, "four");

  Slots slots(8, 64);
  unsigned count = 0;
  ASSERT_EQ(S_OK, SocketReceiveBatch(receiver.Handle(), slots.datagrams.data(), 8, &count));
  ASSERT_EQ(4u, count);
  EXPECT_EQ("one", slots.Text(0));
  EXPECT_EQ("two two", slots.Text(1));
  EXPECT_EQ("", slots.Text(2));
  EXPECT_EQ("four", slots.Text(3));
  const unsigned senders[] = {first.Port(), second.Port(), first.Port(), first.Port()};
  for (unsigned i = 0; i < count; i++)
  {
    EXPECT_FALSE(slots.datagrams[i].truncated);
    ASSERT_EQ(SOCKET_ADDRESS_IPV4_LENGTH, slots.datagrams[i].addressLength);
    uint16_t family = 0;
    std::memcpy(&family, slots.datagrams[i].address, sizeof(family));
    EXPECT_EQ(ADDRESS_FAMILY_IPV4, family);
    EXPECT_EQ(senders[i], PortOf(slots.datagrams[i]));
  }
}

TEST(SocketReceiveBatch, TakesNoMoreThanItsEntriesAndLeavesTheRest)
{
  LoopbackSocket receiver;
  LoopbackSocket sender;
  for (const char *text : {"a", "bb", "ccc"})
    sender.SendTo(receiver, text);
  Slots slots(2, 16);
  unsigned count = 0;
  ASSERT_EQ(S_OK, SocketReceiveBatch(receiver.Handle(), slots.datagrams.data(), 2, &count));
  ASSERT_EQ(2u, count);
  EXPECT_EQ("a", slots.Text(0));
  EXPECT_EQ("bb", slots.Text(1));
  ASSERT_EQ(S_OK, SocketReceiveBatch(receiver.Handle(), slots.datagrams.data(), 2, &count));
  ASSERT_EQ(1u, count);
  EXPECT_EQ("ccc", slots.Text(0));
}

TEST(SocketReceiveBatch, MarksADatagramLargerThanItsRoom)
{
  LoopbackSocket receiver;
  LoopbackSocket sender;
  sender.SendTo(receiver, "0123456789");
  sender.SendTo(receiver, "ok");
  Slots slots(4, 4);
  unsigned count = 0;
  ASSERT_EQ(S_OK, SocketReceiveBatch(receiver.Handle(), slots.datagrams.data(), 4, &count));
  ASSERT_EQ(2u, count);
  EXPECT_TRUE(slots.datagrams[0].truncated);
  EXPECT_EQ(4u, slots.datagrams[0].received);
  EXPECT_FALSE(slots.datagrams[1].truncated);
  EXPECT_EQ("ok", slots.Text(1));
}

// A datagram read some time after it came carries its arrival, not the time of the read; a socket
// without arrival times says that it does not know. The system turns its receive stamps on a
// moment after the first socket asks for them (until then a datagram is stamped when it is read),
// so the stamped datagram is sent again until one shows its wait.
TEST(SocketReceiveBatch, TellsWhenADatagramArrivedOnceArrivalTimesAreOn)
{
  LoopbackSocket stamped;
  LoopbackSocket plain;
  LoopbackSocket sender;
  ASSERT_EQ(S_OK, SocketEnableArrivalTimes(stamped.Handle()));
  sender.SendTo(plain, "plain");
  Slots slots(2, 16);
  unsigned count = 0;
  DWORD waited = 0;
  DWORD sinceSent = 0;
  for (int attempt = 0; attempt < 50 && waited < 58; attempt++)
  {
    const DWORD sent = GetTickCount();
    sender.SendTo(stamped, "early");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_EQ(S_OK, SocketReceiveBatch(stamped.Handle(), slots.datagrams.data(), 2, &count));
    const DWORD read = GetTickCount();
    ASSERT_EQ(1u, count);
    ASSERT_TRUE(slots.datagrams[0].arrivalKnown);
    waited = read - slots.datagrams[0].arrivalTicks;
    sinceSent = read - sent;
  }
  // On loopback the datagram arrives as it is sent: at least the sleep before the read (one tick
  // of rounding at each end), and not before it was sent.
  EXPECT_GE(waited, 58u);
  EXPECT_LE(waited, sinceSent + 1);

  ASSERT_EQ(S_OK, SocketReceiveBatch(plain.Handle(), slots.datagrams.data(), 2, &count));
  ASSERT_EQ(1u, count);
  EXPECT_FALSE(slots.datagrams[0].arrivalKnown);
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAENOTSOCK), SocketEnableArrivalTimes(INVALID_SOCKET));
}

TEST(SocketReceiveBatch, NothingWaitingIsWouldBlockEvenOnABlockingSocket)
{
  LoopbackSocket receiver;
  Slots slots(4, 16);
  unsigned count = 7;
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAEWOULDBLOCK), SocketReceiveBatch(receiver.Handle(), slots.datagrams.data(), 4, &count));
  EXPECT_EQ(0u, count);
}

TEST(SocketReceiveBatch, RefusesBadArguments)
{
  Slots slots(1, 16);
  unsigned count = 7;
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAENOTSOCK), SocketReceiveBatch(INVALID_SOCKET, slots.datagrams.data(), 1, &count));
  EXPECT_EQ(0u, count);
  LoopbackSocket receiver;
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAEFAULT), SocketReceiveBatch(receiver.Handle(), nullptr, 1, &count));
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAEFAULT), SocketReceiveBatch(receiver.Handle(), slots.datagrams.data(), 1, nullptr));
}

TEST(SocketRequestReceiveBuffer, GrantsAtLeastWhatThePlainOptionGives)
{
  LoopbackSocket plain;
  const int floor = 262144;
  ASSERT_EQ(0, ::setsockopt(static_cast<int>(plain.Handle()), SOL_SOCKET, SO_RCVBUF, &floor, sizeof(floor)));
  int plainSize = 0;
  socklen_t length = sizeof(plainSize);
  ASSERT_EQ(0, ::getsockopt(static_cast<int>(plain.Handle()), SOL_SOCKET, SO_RCVBUF, &plainSize, &length));

  LoopbackSocket large;
  unsigned granted = 0;
  ASSERT_EQ(S_OK, SocketRequestReceiveBuffer(large.Handle(), 8388608, &granted));
  EXPECT_GE(granted, static_cast<unsigned>(plainSize));
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAENOTSOCK), SocketRequestReceiveBuffer(INVALID_SOCKET, 8388608, &granted));
  EXPECT_EQ(0u, granted);
}
} // namespace
