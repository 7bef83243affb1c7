/*
 * Checks how the allocator picks two neighbouring UDP ports from a range, and how it reports that
 * it cannot. Each test takes a free range from the support code, passes its first port to OpenPair
 * and compares the port that comes back, since that argument is both the wish and the result.
 * Where the next search starts is shared by the allocators of the process, so the tests in this
 * process call ResetHint before they end. Most tests supply a loopback-only interface list, to be
 * independent of the machine's network setup.
 */
#include "network/ClientPortAllocator.h"

#include "support/HeldUdpPort.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Builds an interface list with one entry that is up and has one loopback address. The result is a
// raw pointer that the caller has to take over.
CNetworkInterfaceCollection *LoopbackOnly()
{
  SOCKET_ADDRESS_IPV4 raw{};
  raw.family = ADDRESS_FAMILY_IPV4;
  raw.address[0] = 127;
  raw.address[3] = 1;
  CIpAddress address(static_cast<unsigned>(sizeof(raw)), &raw);
  auto item = std::make_unique<CNetworkInterface>();
  item->SetFriendlyName(L"lo");
  item->SetOperationalStatus(NETWORK_INTERFACE_STATUS_UP);
  // The address object is local and ends with this function, so the list gets a clone.
  item->GetUnicastAddresses()->Add(address.Clone());
  auto interfaces = std::make_unique<CNetworkInterfaceCollection>();
  interfaces->Add(item.release());
  return interfaces.release();
}

// Looks at the first server only. A missing context or address gives 0, which never equals an
// expected port, as the tests assert that their range starts above 0.
unsigned BoundPort(const CUdpServer &server)
{
  const CSocketContext *context = server.GetServers()->ItemAt(0);
  return (context == nullptr || context->GetIpAddress() == nullptr) ? 0 : context->GetIpAddress()->GetPort();
}

// Casts each character by itself, which suits the plain ASCII texts compared here. The text must
// not be null.
std::string Narrow(const wchar_t *text)
{
  std::string narrow;
  for (const wchar_t *c = text; *c != L'\0'; c++)
    narrow.push_back(static_cast<char>(*c));
  return narrow;
}

} // namespace

TEST(ClientPortAllocator, OpensBoundPairsAndListsInterfacesOnce)
{
  const unsigned first = testsupport::FreeUdpPortRange(6);
  ASSERT_NE(first, 0u);
  // No interface list is set here, so the allocator has to read the machine's own; that makes the
  // read count below meaningful.
  CClientPortAllocator allocator(first, 100);
  unsigned port = first;
  std::unique_ptr<CUdpServer> data;
  std::unique_ptr<CUdpServer> control;
  ASSERT_EQ(S_OK, allocator.OpenPair(port, data, control));
  EXPECT_EQ(port, first);
  ASSERT_GT(data->GetServers()->Count(), 0u);
  ASSERT_GT(control->GetServers()->Count(), 0u);
  EXPECT_EQ(BoundPort(*data), first);
  EXPECT_EQ(BoundPort(*control), first + 1);
  EXPECT_NE(INVALID_SOCKET, data->GetServers()->ItemAt(0)->GetSocket());

  // The next track's pair: the interfaces are not listed again.
  unsigned next = port + 2;
  std::unique_ptr<CUdpServer> data2;
  std::unique_ptr<CUdpServer> control2;
  // The first pair is still open at this point, so the second has to come from the two ports
  // behind it.
  ASSERT_EQ(S_OK, allocator.OpenPair(next, data2, control2));
  EXPECT_EQ(next, first + 2);
  EXPECT_EQ(allocator.GetInterfaceReads(), 1u);
  CClientPortAllocator::ResetHint(first);
}

TEST(ClientPortAllocator, TakenPortIsSkippedByOne)
{
  const unsigned first = testsupport::FreeUdpPortRange(4);
  ASSERT_NE(first, 0u);
  testsupport::HeldUdpPort taken(first);
  // Without this check a port that could not be held would make the test fail for the wrong
  // reason.
  ASSERT_EQ(taken.Port(), first);
  CClientPortAllocator allocator(first, 10);
  allocator.SetInterfaces(LoopbackOnly());
  unsigned port = first;
  std::unique_ptr<CUdpServer> data;
  std::unique_ptr<CUdpServer> control;
  ASSERT_EQ(S_OK, allocator.OpenPair(port, data, control));
  // The search moves on by one port, not by a whole pair, so a pair may start at any port of the
  // range: here first + 1 and first + 2.
  EXPECT_EQ(port, first + 1);
  EXPECT_EQ(BoundPort(*control), first + 2);
  CClientPortAllocator::ResetHint(first);
}

TEST(ClientPortAllocator, SessionsOfAProcessStartWhereTheLastPairEnded)
{
  const unsigned first = testsupport::FreeUdpPortRange(8);
  ASSERT_NE(first, 0u);
  CClientPortAllocator::ResetHint(first);
  std::vector<unsigned> ports;
  std::vector<std::unique_ptr<CUdpServer>> servers;
  for (int session = 0; session < 3; session++)
  {
    // Each turn has a new allocator with the same wish, so only state that outlives the allocator
    // can explain the rising ports.
    CClientPortAllocator allocator(first, 8);
    allocator.SetInterfaces(LoopbackOnly());
    unsigned port = first;
    std::unique_ptr<CUdpServer> data;
    std::unique_ptr<CUdpServer> control;
    ASSERT_EQ(S_OK, allocator.OpenPair(port, data, control));
    ports.push_back(port);
    // Keeping the servers holds their ports bound after the turn ends.
    servers.push_back(std::move(data));
    servers.push_back(std::move(control));
  }
  EXPECT_EQ(ports, (std::vector<unsigned>{first, first + 2, first + 4}));
  // At the end of the range the search goes round to its first port, which is free again.
  servers.clear();
  CClientPortAllocator last(first, 8);
  last.SetInterfaces(LoopbackOnly());
  unsigned port = first;
  std::unique_ptr<CUdpServer> data;
  std::unique_ptr<CUdpServer> control;
  ASSERT_EQ(S_OK, last.OpenPair(port, data, control));
  // The six earlier ports are free again, yet the search goes on from the last pair's end and
  // takes the final two of the eight.
  EXPECT_EQ(port, first + 6);
  CClientPortAllocator again(first, 8);
  again.SetInterfaces(LoopbackOnly());
  // OpenPair left first + 6 in port, so the wish is set back to the start of the range.
  port = first;
  std::unique_ptr<CUdpServer> data2;
  std::unique_ptr<CUdpServer> control2;
  ASSERT_EQ(S_OK, again.OpenPair(port, data2, control2));
  EXPECT_EQ(port, first);
  CClientPortAllocator::ResetHint(first);
}

// Failures that no other port would mend end the search at once, with their reason.
struct FailureCase
{
  const char *name;
  unsigned rangeCount; // ports in the range
  bool noInterfaces;   // an empty interface list instead of loopback
  bool takeAll;        // every port of the range held by someone else
  const char *text;    // the start of the failure text
};

// One port cannot hold a pair. Ten free ports do not help when there is no address to bind. Three
// ports allow two pairs, starting at first and first + 1, and both have to be tried before the
// search gives up.
const FailureCase kFailureCases[] = {
    {"range_holds_no_pair", 1, false, false, "no port pair fits in the client port range from"},
    {"no_address_up", 10, true, false, "no UDP socket on port"},
    {"every_port_taken", 3, false, true, "every client port pair from"},
};

class ClientPortFailure : public ::testing::TestWithParam<FailureCase>
{
};

// Runs once for each row above and checks the result, the two server pointers and the failure
// text.
TEST_P(ClientPortFailure, EndsWithItsReason)
{
  const FailureCase &failure = GetParam();
  const unsigned first = testsupport::FreeUdpPortRange(failure.rangeCount);
  ASSERT_NE(first, 0u);
  // The held ports are released when the test ends, so they stay taken throughout the search.
  std::vector<std::unique_ptr<testsupport::HeldUdpPort>> held;
  if (failure.takeAll)
    for (unsigned i = 0; i < failure.rangeCount; i++)
      held.push_back(std::make_unique<testsupport::HeldUdpPort>(first + i));
  CClientPortAllocator allocator(first, failure.rangeCount);
  // An empty list is not the same as no list: without this call the allocator would read the
  // machine's interfaces.
  allocator.SetInterfaces(failure.noInterfaces ? new CNetworkInterfaceCollection() : LoopbackOnly());
  unsigned port = first;
  std::unique_ptr<CUdpServer> data;
  std::unique_ptr<CUdpServer> control;
  EXPECT_TRUE(FAILED(allocator.OpenPair(port, data, control)));
  // A failed search must not hand out half a pair.
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(control, nullptr);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // the port numbers that follow do not matter.
  EXPECT_EQ(Narrow(allocator.GetFailure()).rfind(failure.text, 0), 0u) << Narrow(allocator.GetFailure());
  CClientPortAllocator::ResetHint(first);
}

// The row's name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(, ClientPortFailure, ::testing::ValuesIn(kFailureCases), [](const auto &info) { return std::string(info.param.name); });

// Out of descriptors: the interface list cannot be read, or the sockets cannot be created. Run in
// a child process, whose limit goes with it; its exit status tells the failure text.
TEST(ClientPortAllocatorDeathTest, NoDescriptorLeftIsAFailureWithItsReason)
{
  // The sanitizer's runtime opens descriptors of its own (a pipe for each check whether memory
  // can be read): once none is left its checks fail on sound objects.
  if (testsupport::IsAddressSanitized())
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  // In this style the child starts the test program afresh and runs this test up to the death
  // statement, instead of going on from a plain fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child works this out again and may get another port than the parent, so the expected texts
  // stop before the number.
  const unsigned first = testsupport::FreeUdpPortRange(4);
  ASSERT_NE(first, 0u);
  // With no list given, reading the interfaces is the first step to need a descriptor. With a list
  // given that step is skipped, and creating the socket fails instead.
  for (const bool givenInterfaces : {false, true})
  {
    const char *expected = givenInterfaces ? "opening a UDP socket on port " : "listing the network interfaces failed: too many open files";
    // The list is built before the descriptors run out. The child exits with 0 only if OpenPair
    // failed and left data null, and the parent looks for the expected text in what the child
    // wrote to stderr.
    EXPECT_EXIT(
        {
          CClientPortAllocator allocator(first, 100);
          if (givenInterfaces)
            allocator.SetInterfaces(LoopbackOnly());
          testsupport::LeaveFreeDescriptors(0);
          unsigned port = first;
          std::unique_ptr<CUdpServer> data;
          std::unique_ptr<CUdpServer> control;
          const HRESULT result = allocator.OpenPair(port, data, control);
          std::fprintf(stderr, "result 0x%08X: %s\n", static_cast<unsigned>(result), Narrow(allocator.GetFailure()).c_str());
          std::_Exit(FAILED(result) && data == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), expected);
  }
}
