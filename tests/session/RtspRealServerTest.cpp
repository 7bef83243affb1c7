// The engine against a real RTSP server (GStreamer's, serving a live MPEG-TS test stream): the
// stream must arrive as a clean transport stream over interleaved TCP and over UDP, and the
// session must end with TEARDOWN.

#include "SessionTestSupport.h"

#include "support/GstRtspServer.h"
#include "support/TransportStreamCheck.h"

using namespace sessiontest;

struct RealServerCase
{
  const char *name;
  bool udp;
};

class RtspRealServer : public ::testing::TestWithParam<RealServerCase>
{
};

TEST_P(RtspRealServer, DeliversACleanTransportStreamAndTearsDown)
{
  std::string missing;
  if (!testsupport::GstRtspServer::Available(missing))
    GTEST_SKIP() << "GStreamer's RTSP server cannot run here: " << missing;
  testsupport::GstRtspServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  EngineHarness harness;
  if (GetParam().udp)
  {
    harness.Engine().SetUdpPreference(0);
    harness.Engine().SetSameConnectionTcpPreference(1);
  }

  ASSERT_TRUE(harness.Initialize(server.Url()));
  const std::vector<uint8_t> stream = harness.CollectTrackBytes(188 * 2000, 15000);
  ASSERT_GE(stream.size(), 188u * 2000u);
  const std::vector<uint8_t> whole(stream.begin(), stream.begin() + (stream.size() / 188) * 188);
  const testsupport::TransportStreamReport report = testsupport::CheckTransportStream(whole.data(), whole.size());
  EXPECT_TRUE(report.Clean()) << report.firstProblem;
  EXPECT_GE(report.packets, 2000u);

  harness.DestroyEngine();
  EXPECT_TRUE(server.WaitForEvent("REQUEST TEARDOWN", std::chrono::milliseconds(5000)));
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
  EXPECT_FALSE(harness.LogContains(L"[Warning]"));
}

const RealServerCase kRealServerCases[] = {{"interleaved_tcp", false}, {"udp", true}};

INSTANTIATE_TEST_SUITE_P(, RtspRealServer, ::testing::ValuesIn(kRealServerCases),
                         [](const auto &info) { return std::string(info.param.name); });
