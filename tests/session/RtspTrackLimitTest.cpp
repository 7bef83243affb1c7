// A session description with more media sections than tracks are set up for: the first
// RTSP_MAXIMUM_TRACKS get their SETUP, the rest are left out with a Warning, and the session plays.

#include "SessionTestSupport.h"

using namespace sessiontest;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

namespace
{
// Answers every SETUP with the interleaved channels it asked for, and PLAY.
std::string AnswerSetupAndPlay(const ScriptedRequest &request)
{
  if (request.method == "SETUP")
  {
    // Everything from "interleaved=" to the end is sent back, so a request for "interleaved=2-3"
    // gets "RTP/AVP/TCP;unicast;interleaved=2-3". The parameter must be present, as substr throws
    // when find has no match.
    const std::string transport = request.Header("Transport");
    const size_t channels = transport.find("interleaved=");
    return testsupport::SetupAnswer("RTP/AVP/TCP;unicast;" + transport.substr(channels));
  }
  if (request.method == "PLAY")
    return testsupport::PlayAnswer();
  // Other requests, such as the TEARDOWN at the end, get a plain 200.
  return ScriptedRtspServer::Ok();
}

// Numbering starts at 0, so the last of n tracks is "trackID=" followed by n - 1.
std::vector<std::string> Controls(unsigned count)
{
  std::vector<std::string> controls;
  for (unsigned i = 0; i < count; i++)
    controls.push_back("trackID=" + std::to_string(i));
  return controls;
}

size_t CountMethod(const ScriptedRtspServer &server, const std::string &method)
{
  const std::vector<std::string> methods = server.Methods();
  return static_cast<size_t>(std::count(methods.begin(), methods.end(), method));
}
} // namespace

struct TrackLimitCase
{
  const char *name;
  unsigned mediaSections;
  unsigned expectedTracks;
  bool warned;
};

class RtspTrackLimit : public ::testing::TestWithParam<TrackLimitCase>
{
};

// OPTIONS and DESCRIBE are scripted in their order; the SETUPs are left to the idle answer because
// their number depends on the row.
TEST_P(RtspTrackLimit, SetsUpTheFirstTracksOnly)
{
  const TrackLimitCase &row = GetParam();
  ScriptedRtspServer server;
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  // The base ends with a slash, so a relative control such as "trackID=0" resolves to the server's
  // URL plus "/trackID=0".
  testsupport::ExpectAndAnswer(server, "DESCRIBE",
                               testsupport::DescribeAnswer(testsupport::ScriptedSdp(Controls(row.mediaSections)), server.Url() + "/"));
  server.SetIdleAnswer(AnswerSetupAndPlay);
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(harness.TrackCount(), row.expectedTracks);
  // The engine goes first and the server is stopped after it, so the recorded requests no longer
  // change while they are counted.
  harness.DestroyEngine();
  server.Stop();
  EXPECT_EQ(CountMethod(server, "SETUP"), row.expectedTracks);
  EXPECT_EQ(CountMethod(server, "PLAY"), 1u);
  // The last SETUP is the last track's, in the order of the description.
  const std::vector<ScriptedRequest> requests = server.Requests();
  // Searching from the back finds the last SETUP; the check below must come before the iterator is
  // used, since rend() cannot be dereferenced.
  const auto lastSetup = std::find_if(requests.rbegin(), requests.rend(), [](const ScriptedRequest &r) { return r.method == "SETUP"; });
  ASSERT_NE(lastSetup, requests.rend());
  EXPECT_EQ(lastSetup->uri, server.Url() + "/trackID=" + std::to_string(row.expectedTracks - 1));
  const std::wstring warning = L"the session description has " + std::to_wstring(row.mediaSections) + L" media descriptions, only the first " +
                               std::to_wstring(RTSP_MAXIMUM_TRACKS) + L" are set up";
  // Compared in both directions: at exactly the limit the Warning must be absent.
  EXPECT_EQ(harness.LogContains(warning), row.warned);
}

// The first two rows stand on either side of the limit; the third shows that a much longer
// description still yields the same number of tracks.
const TrackLimitCase kTrackLimits[] = {
    {"at_the_limit", RTSP_MAXIMUM_TRACKS, RTSP_MAXIMUM_TRACKS, false},
    {"over_the_limit", RTSP_MAXIMUM_TRACKS + 4, RTSP_MAXIMUM_TRACKS, true},
    {"far_over_the_limit", 1000, RTSP_MAXIMUM_TRACKS, true},
};

INSTANTIATE_TEST_SUITE_P(, RtspTrackLimit, ::testing::ValuesIn(kTrackLimits), [](const auto &info) { return std::string(info.param.name); });
