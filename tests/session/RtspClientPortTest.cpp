// The UDP client ports of a negotiation: a start that cannot open a port pair fails that attempt
// with its reason, before any SETUP, and the next transport kind is tried.

#include "SessionTestSupport.h"

#include "network/NetworkInterface.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using sessiontest::EngineHarness;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

// The addresses of the interfaces that are up: each server of a pair has a socket on each.
unsigned UpAddresses()
{
  CNetworkInterfaceCollection interfaces;
  if (FAILED(GetNetworkInterfaces(ADDRESS_FAMILY_UNSPECIFIED, &interfaces)))
    return 0;
  unsigned count = 0;
  for (unsigned i = 0; i < interfaces.Count(); i++)
    if (interfaces.ItemAt(i)->GetOperationalStatus() == NETWORK_INTERFACE_STATUS_UP)
      count += interfaces.ItemAt(i)->GetUnicastAddresses()->Count();
  return count;
}

// The whole start in a child process (the limit goes with it). Exit status 0: the start played
// over the connection after the UDP attempt failed as it should.
int StartWithTooFewDescriptors()
{
  ScriptedRtspServer server;
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  server.ExpectMethod("DESCRIBE");
  // The connection is open; what the start needs from here on is the UDP sockets.
  server.Do([](ScriptedConnection &connection) {
    connection.Pause(100);
    // Two stay free: the log can still open its lock and its file line by line, but a UDP port
    // pair on a machine with two addresses or more (four sockets or more) cannot be opened.
    testsupport::LeaveFreeDescriptors(2);
    return true;
  });
  server.Reply(testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;interleaved=0-1"));
  testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
  server.Start();
  EngineHarness harness;
  harness.Engine().SetUdpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);
  const bool played = harness.Initialize(server.Url());
  harness.DestroyEngine();
  server.Stop();
  int failures = 0;
  const auto expect = [&failures](bool condition, const char *what) {
    if (!condition)
    {
      std::fprintf(stderr, "failed: %s\n", what);
      failures++;
    }
  };
  expect(played, "the start plays");
  expect(harness.LogContains(L"no UDP client port pair: opening a UDP socket on port "), "the failure is logged");
  expect(harness.LogContains(L"too many open files"), "the reason is logged");
  expect(!harness.LogContains(L"error while sending UDP RTSP SETUP"), "no SETUP failure is claimed");
  expect(harness.LogContains(L"trying to negotiate TCP transport on same connection"), "the next kind is tried");
  const auto requests = server.Requests();
  const auto setups = std::count_if(requests.begin(), requests.end(), [](const ScriptedRequest &r) { return r.method == "SETUP"; });
  expect(setups == 1, "one SETUP, the interleaved one");
  for (const ScriptedRequest &request : requests)
    if (request.method == "SETUP")
      expect(request.Header("Transport") == "RTP/AVP/TCP;interleaved=0-1", "the SETUP asks for interleaved transport");
  if (failures != 0)
    std::fprintf(stderr, "%ls\n", harness.Log().c_str());
  return failures;
}
} // namespace

TEST(RtspClientPortDeathTest, TooFewDescriptorsFailTheUdpAttemptClearlyAndTheNextKindPlays)
{
  // The sanitizer's runtime opens descriptors of its own (a pipe for each check whether memory
  // can be read): once none is left its checks fail on sound objects.
  if (testsupport::IsAddressSanitized())
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own";
  if (UpAddresses() < 2)
    GTEST_SKIP() << "a pair needs four sockets or more to exceed the two free descriptors";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(StartWithTooFewDescriptors()), ::testing::ExitedWithCode(0), "");
}
