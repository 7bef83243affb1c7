/*
 * Exercises a UDP server and its socket contexts with real sockets, from setup through binding to
 * reading datagrams. Initialize turns the unicast addresses of interfaces that are up into
 * contexts without sockets; StartListening then opens and binds them, and StopListening ends the
 * server's use for good. The datagram tests share a fixture that starts a server on a random
 * loopback port and sends to it from a separate plain socket. Since reads do not wait for data,
 * those tests first poll for readability and then read.
 */
#include "network/UdpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// HRESULT_FROM_WIN32 turns a nonzero error code into a failing HRESULT, so these can be compared
// directly with what the methods return.
const HRESULT kWouldBlock = HRESULT_FROM_WIN32(WSAEWOULDBLOCK);
const HRESULT kAddressInUse = HRESULT_FROM_WIN32(WSAEADDRINUSE);
const HRESULT kTimedOut = HRESULT_FROM_WIN32(WSAETIMEDOUT);
const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
const HRESULT kMessageSize = HRESULT_FROM_WIN32(WSAEMSGSIZE);

std::unique_ptr<CIpAddress> Loopback4()
{
  SOCKET_ADDRESS_IPV4 address{};
  address.family = ADDRESS_FAMILY_IPV4;
  address.address[0] = 127;
  address.address[3] = 1;
  return std::make_unique<CIpAddress>(static_cast<unsigned>(sizeof(address)), &address);
}

std::unique_ptr<CIpAddress> Loopback6()
{
  SOCKET_ADDRESS_IPV6 address{};
  address.family = ADDRESS_FAMILY_IPV6;
  address.address[15] = 1;
  return std::make_unique<CIpAddress>(static_cast<unsigned>(sizeof(address)), &address);
}

// An interface with the given status and unicast addresses (copied).
std::unique_ptr<CNetworkInterface> Interface(const wchar_t *name, unsigned status, std::vector<const CIpAddress *> addresses)
{
  auto item = std::make_unique<CNetworkInterface>();
  // A fatal ASSERT needs a function returning void, so this helper and the others that return a
  // value use EXPECT and carry on.
  EXPECT_TRUE(item->SetFriendlyName(name));
  item->SetOperationalStatus(status);
  // The collection takes ownership of what it is given. Adding clones leaves the callers'
  // addresses theirs, so they may be freed or used for another interface.
  for (const CIpAddress *address : addresses)
    EXPECT_TRUE(item->GetUnicastAddresses()->Add(address->Clone()));
  return item;
}

// A collection with one up interface holding the IPv4 loopback address only.
std::unique_ptr<CNetworkInterfaceCollection> LoopbackOnly()
{
  auto interfaces = std::make_unique<CNetworkInterfaceCollection>();
  auto address = Loopback4();
  EXPECT_TRUE(interfaces->Add(Interface(L"lo", NETWORK_INTERFACE_STATUS_UP, {address.get()}).release()));
  return interfaces;
}

// A port that was free on 127.0.0.1 a moment ago (others may take it: callers retry).
unsigned CandidatePort()
{
  // The generator is static, so it is seeded once and later calls continue its sequence. Results
  // run from 20000 to 49999, below the fixed 50000 and 50002 used in other tests. Nothing is
  // probed here: the bind in StartOnFreePort decides whether the port can be used.
  static std::mt19937 random(std::random_device{}());
  return 20000u + random() % 30000u;
}

// Starts a server on some free port, on the given interfaces or on every local one; the port
// used, or 0 when none could be found.
unsigned StartOnFreePort(std::unique_ptr<CUdpServer> &server, CNetworkInterfaceCollection *interfaces)
{
  for (int attempt = 0; attempt < 50; attempt++)
  {
    const unsigned port = CandidatePort();
    // A new server for each attempt discards the contexts and sockets of the one that failed. A
    // failure of whatever kind leads to another port, so a lasting error shows up as a return of 0
    // after 50 attempts.
    server = std::make_unique<CUdpServer>();
    const HRESULT initialized = (interfaces == nullptr) ? server->Initialize(ADDRESS_FAMILY_UNSPECIFIED, port)
                                                        : server->Initialize(ADDRESS_FAMILY_UNSPECIFIED, port, interfaces);
    if (SUCCEEDED(initialized) && SUCCEEDED(server->StartListening()))
      return port;
  }
  server.reset();
  return 0;
}

// The test's own sending socket on 127.0.0.1, closed at the end of the scope.
class CSender
{
public:
  // Binding with port 0 lets the system choose a free port. getsockname then overwrites local with
  // the real one, which the tests compare with the sender address the server reports.
  CSender()
  {
    this->descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, bind(this->descriptor, reinterpret_cast<sockaddr *>(&local), sizeof(local)));
    socklen_t length = sizeof(local);
    getsockname(this->descriptor, reinterpret_cast<sockaddr *>(&local), &length);
    this->port = ntohs(local.sin_port);
  }
  ~CSender() { close(this->descriptor); }
  // A copy would close the same descriptor a second time.
  CSender(const CSender &) = delete;
  CSender &operator=(const CSender &) = delete;

  // An empty string sends a real datagram of length 0, for which sendto returns 0. A failed ASSERT
  // leaves this method but not the test that called it.
  void SendTo(unsigned targetPort, const std::string &bytes) const
  {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(static_cast<uint16_t>(targetPort));
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
              sendto(this->descriptor, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&target), sizeof(target)));
  }

  unsigned port = 0;

private:
  int descriptor = -1;
};

// Waits (bounded) until the context's socket is readable.
bool WaitReadable(CSocketContext *context)
{
  // SocketPoll also succeeds when the wait runs out, with ready at 0, so the result code alone
  // does not show that something arrived.
  SOCKET_POLL_ENTRY entry{context->GetSocket(), SOCKET_POLL_READ, 0};
  unsigned ready = 0;
  return SUCCEEDED(SocketPoll(&entry, 1, 5000, &ready)) && ready == 1;
}

// Status 2 and the unknown status are both treated as not up. Having nothing to listen on is not
// an error, either for Initialize or for StartListening.
TEST(UdpServer, InterfacesThatAreNotUpGiveNoContexts)
{
  CNetworkInterfaceCollection interfaces;
  auto address = Loopback4();
  ASSERT_TRUE(interfaces.Add(Interface(L"down", 2, {address.get()}).release()));
  ASSERT_TRUE(interfaces.Add(Interface(L"unknown", NETWORK_INTERFACE_STATUS_UNKNOWN, {address.get()}).release()));
  CUdpServer server;
  EXPECT_EQ(S_OK, server.Initialize(ADDRESS_FAMILY_UNSPECIFIED, 50000, &interfaces));
  EXPECT_EQ(0u, server.GetServers()->Count());
  EXPECT_EQ(S_OK, server.StartListening());
}

// Contexts follow the order of the interface's addresses and have no socket before StartListening.
// Each works on a copy of its address, so setting the port does not alter the interface.
// Initialising again replaces the contexts: the count stays 2 instead of growing to 4.
TEST(UdpServer, OneContextPerAddressOfAnUpInterfaceWithThePort)
{
  CNetworkInterfaceCollection interfaces;
  auto ipv4 = Loopback4();
  auto ipv6 = Loopback6();
  ASSERT_TRUE(interfaces.Add(Interface(L"lo", NETWORK_INTERFACE_STATUS_UP, {ipv4.get(), ipv6.get()}).release()));
  CUdpServer server;
  EXPECT_TRUE(server.IsKind(SERVER_KIND_UDP));
  ASSERT_EQ(S_OK, server.Initialize(ADDRESS_FAMILY_UNSPECIFIED, 50000, &interfaces));
  ASSERT_EQ(2u, server.GetServers()->Count());
  for (unsigned i = 0; i < 2; i++)
  {
    ASSERT_NE(nullptr, server.GetUdpContext(i));
    const CIpAddress *address = server.GetUdpContext(i)->GetIpAddress();
    ASSERT_NE(nullptr, address);
    EXPECT_EQ(50000, address->GetPort());
    EXPECT_EQ(SOCKET_TYPE_DATAGRAM, address->GetSocketType());
    EXPECT_EQ(SOCKET_PROTOCOL_UDP, address->GetProtocol());
    EXPECT_EQ(INVALID_SOCKET, server.GetUdpContext(i)->GetSocket());
  }
  EXPECT_TRUE(server.GetUdpContext(0)->GetIpAddress()->IsIpv4());
  EXPECT_TRUE(server.GetUdpContext(1)->GetIpAddress()->IsIpv6());
  // The interfaces' own addresses are left as they were.
  EXPECT_EQ(0, interfaces.ItemAt(0)->GetUnicastAddresses()->ItemAt(0)->GetPort());
  // A second initialisation starts over.
  ASSERT_EQ(S_OK, server.Initialize(ADDRESS_FAMILY_UNSPECIFIED, 50002, &interfaces));
  EXPECT_EQ(2u, server.GetServers()->Count());
  EXPECT_EQ(50002, server.GetUdpContext(0)->GetIpAddress()->GetPort());
}

// Initialize does not undo its work on failure: the context for the IPv4 address before the
// refused one remains, so a failing result does not mean an empty server.
TEST(UdpServer, AnAddressThatIsNotIpIsRefusedAfterTheEarlierOnes)
{
  CNetworkInterfaceCollection interfaces;
  auto ipv4 = Loopback4();
  const uint8_t other[16] = {1, 0};
  const CIpAddress unusable(sizeof(other), other);
  ASSERT_TRUE(interfaces.Add(Interface(L"lo", NETWORK_INTERFACE_STATUS_UP, {ipv4.get(), &unusable}).release()));
  CUdpServer server;
  EXPECT_EQ(E_INVALIDARG, server.Initialize(ADDRESS_FAMILY_UNSPECIFIED, 50000, &interfaces));
  EXPECT_EQ(1u, server.GetServers()->Count());
}

TEST(UdpServer, StartListeningBindsEveryUpAddressOfTheMachine)
{
  std::unique_ptr<CUdpServer> server;
  const unsigned port = StartOnFreePort(server, nullptr);
  ASSERT_NE(0u, port);

  CNetworkInterfaceCollection interfaces;
  ASSERT_EQ(S_OK, GetNetworkInterfaces(ADDRESS_FAMILY_UNSPECIFIED, &interfaces));
  // The machine is listed again to get the expected number, so the addresses must not change
  // between the server's start and this listing.
  unsigned expected = 0;
  for (unsigned i = 0; i < interfaces.Count(); i++)
    if (interfaces.ItemAt(i)->GetOperationalStatus() == NETWORK_INTERFACE_STATUS_UP)
      expected += interfaces.ItemAt(i)->GetUnicastAddresses()->Count();
  ASSERT_EQ(expected, server->GetServers()->Count());
  ASSERT_GT(expected, 0u);
  for (unsigned i = 0; i < server->GetServers()->Count(); i++)
  {
    CIpAddress *bound = nullptr;
    ASSERT_EQ(S_OK, server->GetUdpContext(i)->GetLocalAddress(&bound));
    // GetLocalAddress hands over a new object that the caller must delete.
    std::unique_ptr<CIpAddress> owned(bound);
    EXPECT_EQ(port, owned->GetPort()) << "context " << i;
  }
}

// Initialize opens no socket, so it succeeds on a port already in use; the conflict appears at the
// bind in StartListening. The first server has to stay alive until then.
TEST(UdpServer, SecondServerOnTheSamePortFailsWithAddressInUse)
{
  auto interfaces = LoopbackOnly();
  std::unique_ptr<CUdpServer> first;
  const unsigned port = StartOnFreePort(first, interfaces.get());
  ASSERT_NE(0u, port);
  CUdpServer second;
  ASSERT_EQ(S_OK, second.Initialize(ADDRESS_FAMILY_UNSPECIFIED, port, interfaces.get()));
  EXPECT_EQ(kAddressInUse, second.StartListening());
}

// StopListening drops the context list itself, so GetServers gives null and both later calls fail
// with E_POINTER. The port is released at once, while the stopped object still exists.
TEST(UdpServer, StoppedServerCannotBeInitialisedAgain)
{
  auto interfaces = LoopbackOnly();
  std::unique_ptr<CUdpServer> server;
  const unsigned port = StartOnFreePort(server, interfaces.get());
  ASSERT_NE(0u, port);
  EXPECT_EQ(S_OK, server->StopListening());
  EXPECT_EQ(nullptr, server->GetServers());
  EXPECT_EQ(E_POINTER, server->Initialize(ADDRESS_FAMILY_UNSPECIFIED, port, interfaces.get()));
  EXPECT_EQ(E_POINTER, server->StartListening());
  // The port is free again.
  CUdpServer again;
  ASSERT_EQ(S_OK, again.Initialize(ADDRESS_FAMILY_UNSPECIFIED, port, interfaces.get()));
  EXPECT_EQ(S_OK, again.StartListening());
}

// If an assertion in SetUp fails, GoogleTest does not run the test body, so the tests can use
// context without checking it.
class UdpServerDatagrams : public ::testing::Test
{
protected:
  void SetUp() override
  {
    this->interfaces = LoopbackOnly();
    this->port = StartOnFreePort(this->server, this->interfaces.get());
    ASSERT_NE(0u, this->port);
    this->context = this->server->GetUdpContext(0);
    ASSERT_NE(nullptr, this->context);
  }

  std::unique_ptr<CNetworkInterfaceCollection> interfaces;
  std::unique_ptr<CUdpServer> server;
  unsigned port = 0;
  // Borrowed from server, so it must not be deleted here or used once the server is stopped or
  // destroyed.
  CUdpSocketContext *context = nullptr;
  CSender sender;
};

// Asking for the pending length or for pending data leaves the datagram in the queue, so
// ReceiveFrom still gets all 5 bytes. The sender's address is a new object owned by the caller.
TEST_F(UdpServerDatagrams, DatagramIsSeenThenReadWithItsSender)
{
  sender.SendTo(port, "hello");
  ASSERT_TRUE(WaitReadable(context));
  unsigned pending = 0;
  EXPECT_EQ(S_OK, context->GetPendingLength(&pending));
  EXPECT_EQ(5u, pending);
  EXPECT_EQ(1, context->HasPendingData());

  char buffer[64] = {};
  unsigned received = 0;
  CIpAddress *from = nullptr;
  ASSERT_EQ(S_OK, context->ReceiveFrom(buffer, sizeof(buffer), &received, &from));
  std::unique_ptr<CIpAddress> owned(from);
  EXPECT_EQ(5u, received);
  EXPECT_EQ("hello", std::string(buffer, received));
  ASSERT_NE(nullptr, owned);
  EXPECT_TRUE(owned->IsIpv4());
  EXPECT_EQ(sender.port, owned->GetPort());
  EXPECT_EQ(L"127.0.0.1:" + std::to_wstring(sender.port), std::wstring(owned->GetAddressString()));
  EXPECT_EQ(SOCKET_TYPE_DATAGRAM, owned->GetSocketType());
  EXPECT_EQ(SOCKET_PROTOCOL_UDP, owned->GetProtocol());
  EXPECT_EQ(5u, context->GetReceivedBytes());
}

// The outputs start with values that are not zero or null, which shows that they are reset even
// when the call fails. The odd starting value of from is compared but not followed.
TEST_F(UdpServerDatagrams, NothingWaitingGivesWouldBlockTimeOutAndInvalidState)
{
  char buffer[16];
  unsigned received = 99;
  CIpAddress *from = reinterpret_cast<CIpAddress *>(this);
  EXPECT_EQ(kWouldBlock, context->ReceiveFrom(buffer, sizeof(buffer), &received, &from));
  EXPECT_EQ(0u, received);
  EXPECT_EQ(nullptr, from);
  unsigned pending = 99;
  EXPECT_EQ(S_OK, context->GetPendingLength(&pending));
  EXPECT_EQ(0u, pending);
  EXPECT_EQ(kInvalidState, context->HasPendingData());
  unsigned state = 99;
  EXPECT_EQ(kTimedOut, context->Select(true, false, 0, &state));
  EXPECT_EQ(0u, state);
  EXPECT_EQ(S_OK, context->Select(false, true, 0, &state));
  EXPECT_EQ(SOCKET_STATE_WRITABLE, state);
}

// HasPendingData tells three cases apart: 1 for waiting data, 0 for an empty datagram, and a
// failing code when nothing waits. Receive likewise succeeds with 0 bytes here, where an empty
// queue gives would-block.
TEST_F(UdpServerDatagrams, EmptyDatagramIsPendingWithoutData)
{
  sender.SendTo(port, "");
  ASSERT_TRUE(WaitReadable(context));
  EXPECT_EQ(0, context->HasPendingData());
  char buffer[4];
  unsigned received = 99;
  EXPECT_EQ(S_OK, context->Receive(buffer, sizeof(buffer), &received));
  EXPECT_EQ(0u, received);
}

// Receive takes one datagram and leaves the counter alone; ReceiveFrom adds to it. After 3 and
// then 4 bytes the counter is therefore 4, not 7.
TEST_F(UdpServerDatagrams, OnlyReceivingWithTheSenderCountsBytes)
{
  sender.SendTo(port, "abc");
  sender.SendTo(port, "defg");
  char buffer[16];
  unsigned received = 0;
  ASSERT_TRUE(WaitReadable(context));
  ASSERT_EQ(S_OK, context->Receive(buffer, sizeof(buffer), &received));
  EXPECT_EQ(3u, received);
  EXPECT_EQ(0u, context->GetReceivedBytes());
  ASSERT_TRUE(WaitReadable(context));
  CIpAddress *from = nullptr;
  ASSERT_EQ(S_OK, context->ReceiveFrom(buffer, sizeof(buffer), &received, &from));
  delete from;
  EXPECT_EQ(4u, received);
  EXPECT_EQ(4u, context->GetReceivedBytes());
}

// A datagram cut to the buffer must not pass for a whole one.
TEST_F(UdpServerDatagrams, DatagramLargerThanTheBufferFailsWithMessageSize)
{
  sender.SendTo(port, std::string(100, 'x'));
  ASSERT_TRUE(WaitReadable(context));
  char buffer[10];
  unsigned received = 99;
  EXPECT_EQ(kMessageSize, context->Receive(buffer, sizeof(buffer), &received));
  EXPECT_EQ(0u, received);
}

// The worker of a session waits for any of its sockets at once.
TEST_F(UdpServerDatagrams, PollReportsWhichOfSeveralSocketsIsReadable)
{
  std::unique_ptr<CUdpServer> other;
  const unsigned otherPort = StartOnFreePort(other, interfaces.get());
  ASSERT_NE(0u, otherPort);
  // An entry with INVALID_SOCKET is passed over without failing the call, so a list may have gaps.
  // ready counts entries with events, and returnedEvents tells which they are.
  SOCKET_POLL_ENTRY entries[3] = {{context->GetSocket(), SOCKET_POLL_READ, 0},
                                  {INVALID_SOCKET, SOCKET_POLL_READ, 0},
                                  {other->GetUdpContext(0)->GetSocket(), SOCKET_POLL_READ, 0}};
  unsigned ready = 99;
  ASSERT_EQ(S_OK, SocketPoll(entries, 3, 1, &ready));
  EXPECT_EQ(0u, ready);

  sender.SendTo(otherPort, "x");
  ASSERT_EQ(S_OK, SocketPoll(entries, 3, 5000, &ready));
  EXPECT_EQ(1u, ready);
  EXPECT_EQ(0, entries[0].returnedEvents);
  EXPECT_EQ(0, entries[1].returnedEvents);
  EXPECT_EQ(SOCKET_POLL_READ, entries[2].returnedEvents);
}

// Arguments are checked before the socket: Select with a null result gives E_INVALIDARG, and
// WSAENOTSOCK appears once the arguments are valid. A missing address gives E_POINTER, but passing
// null to CreateSocket gives E_INVALIDARG. Closing a context without a socket succeeds.
TEST(SocketContext, MissingArgumentsAndAddressAreRefused)
{
  CUdpSocketContext context;
  EXPECT_TRUE(context.socketsStarted);
  EXPECT_EQ(E_POINTER, context.CreateSocket());
  EXPECT_EQ(E_INVALIDARG, context.CreateSocket(nullptr));
  EXPECT_EQ(E_POINTER, context.Bind());
  EXPECT_EQ(E_POINTER, context.GetPendingLength(nullptr));
  unsigned count = 0;
  char buffer[4];
  EXPECT_EQ(E_INVALIDARG, context.Send(nullptr, 1, &count));
  EXPECT_EQ(E_INVALIDARG, context.Send(buffer, 1, nullptr));
  EXPECT_EQ(E_INVALIDARG, context.ReceiveFrom(nullptr, 4, &count, nullptr));
  EXPECT_EQ(E_INVALIDARG, context.Receive(buffer, 4, nullptr));
  EXPECT_EQ(E_INVALIDARG, context.Select(true, false, 0, nullptr));
  unsigned state = 0;
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAENOTSOCK), context.Select(true, false, 0, &state));
  EXPECT_EQ(S_OK, context.CloseSocket());
}

TEST(SocketContext, CreateSocketTakesACopyOfTheAddress)
{
  auto address = Loopback4();
  // A new CIpAddress has type and protocol 0, so both are filled in before the socket is created
  // from it.
  address->SetSocketType(SOCKET_TYPE_DATAGRAM);
  address->SetProtocol(SOCKET_PROTOCOL_UDP);
  CUdpSocketContext context;
  ASSERT_EQ(S_OK, context.CreateSocket(address.get()));
  ASSERT_NE(nullptr, context.GetIpAddress());
  EXPECT_NE(address.get(), context.GetIpAddress());
  EXPECT_NE(INVALID_SOCKET, context.GetSocket());
  int size = 0;
  // Passes the room available in the buffer, which must match the int that receives the option.
  unsigned length = sizeof(size);
  ASSERT_EQ(S_OK, context.GetOption(SOCKET_LEVEL_SOCKET, SOCKET_OPTION_RECEIVE_BUFFER, &size, &length));
  EXPECT_GT(size, 0);
  // Plain send on a socket without a peer fails, with nothing counted.
  unsigned sent = 99;
  EXPECT_TRUE(FAILED(context.Send("x", 1, &sent)));
  EXPECT_EQ(0u, sent);
  EXPECT_EQ(0u, context.GetSentBytes());
  // Setting null drops the context's own copy; the caller's address is still owned by the
  // unique_ptr above.
  EXPECT_EQ(S_OK, context.SetIpAddress(nullptr));
  EXPECT_EQ(nullptr, context.GetIpAddress());
}
} // namespace
