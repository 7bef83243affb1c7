// A UDP session kept alive against a real RTSP server (GStreamer's) whose session timeout is set
// to 4 s: over 12 s the stream must arrive without a gap (continuity counters continuous, never
// three seconds without data), the server must have seen at least three keep-alive requests, and
// it must never have expired the session. Without keep-alive the server stops the media after
// about 5 s, which leaves the last 7 s without data.

#include "SessionTestSupport.h"

#include "support/GstRtspServer.h"
#include "support/TransportStreamCheck.h"

using namespace sessiontest;

namespace
{
using Clock = std::chrono::steady_clock;

size_t CountEvents(const testsupport::GstRtspServer &server, const std::string &prefix)
{
  size_t count = 0;
  for (const std::string &line : server.Events())
    if (line.rfind(prefix, 0) == 0)
      count++;
  return count;
}
} // namespace

TEST(RtspRealServerLiveness, UdpSessionOutlivesTheSessionTimeout)
{
  std::string missing;
  if (!testsupport::GstRtspServer::Available(missing))
    GTEST_SKIP() << "GStreamer's RTSP server cannot run here: " << missing;
  testsupport::GstRtspServerOptions options;
  options.sessionTimeout = 4;
  options.transports = "udp";
  testsupport::GstRtspServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  EngineHarness harness;
  harness.Engine().SetUdpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);

  ASSERT_TRUE(harness.Initialize(server.Url()));
  std::vector<uint8_t> stream;
  const Clock::time_point start = Clock::now();
  Clock::time_point lastData = start;
  long long longestGapMs = 0;
  while (Clock::now() - start < std::chrono::seconds(12))
  {
    const std::vector<uint8_t> more = harness.TakeTrackBytes();
    const Clock::time_point now = Clock::now();
    if (!more.empty())
    {
      longestGapMs = std::max<long long>(longestGapMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - lastData).count());
      lastData = now;
      stream.insert(stream.end(), more.begin(), more.end());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const long long sinceLastData = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastData).count();
  harness.DestroyEngine();

  // The stream runs at about 1 Mbit/s, so data comes every few milliseconds; the bound only
  // allows for a loaded machine.
  EXPECT_LT(longestGapMs, 3000);
  EXPECT_LT(sinceLastData, 3000);
  const std::vector<uint8_t> whole(stream.begin(), stream.begin() + (stream.size() / 188) * 188);
  const testsupport::TransportStreamReport report = testsupport::CheckTransportStream(whole.data(), whole.size());
  EXPECT_TRUE(report.Clean()) << report.firstProblem;
  EXPECT_GE(CountEvents(server, "REQUEST GET_PARAMETER"), 3u);
  EXPECT_EQ(CountEvents(server, "EXPIRED"), 0u);
  EXPECT_TRUE(server.WaitForEvent("REQUEST TEARDOWN", std::chrono::milliseconds(20000)));
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
  EXPECT_FALSE(harness.LogContains(L"[Warning]"));
}
