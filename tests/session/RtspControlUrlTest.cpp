// The session's aggregate control URL: PLAY, keep-alive and TEARDOWN go to the session-level
// control attribute resolved against Content-Base, SETUP to each track's own URL; without a
// session-level control attribute the request URL stays the session's.

#include "ScriptedAnswers.h"

using namespace sessiontest;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

namespace
{
struct ControlCase
{
  const char *name;
  std::string sessionControl; // the session-level a=control line's value; empty: no such line
  std::string contentBase;    // relative to the server's "rtsp://host:port"; empty: no Content-Base
  std::string play;           // where PLAY and TEARDOWN must go, relative to the same
  std::string setup;          // where the SETUP must go; empty: not looked at
};

void PrintTo(const ControlCase &row, std::ostream *out)
{
  *out << row.name;
}

const ControlCase kControlCases[] = {
    {"asterisk_is_the_content_base", "*", "/base/", "/base/", "/base/trackID=0"},
    {"relative_joined_to_the_content_base", "aggregate", "/base/", "/base/aggregate", "/base/trackID=0"},
    {"absolute_taken_as_it_stands", "{url}/elsewhere/all", "/base/", "/elsewhere/all", "/base/trackID=0"},
    {"none_keeps_the_request_url", "", "/base/", "/test?a=1&b=2", "/base/trackID=0"},
    {"asterisk_without_content_base_is_the_request_url", "*", "", "/test?a=1&b=2", ""},
};

class RtspControlUrl : public ::testing::TestWithParam<ControlCase>
{
};

TEST_P(RtspControlUrl, PlayAndTeardownGoToTheSessionControlUrl)
{
  const ControlCase &row = GetParam();
  ScriptedRtspServer server;
  const std::string root = server.Url("");
  auto expand = [&root](std::string text) {
    const size_t at = text.find("{url}");
    if (at != std::string::npos)
      text.replace(at, 5, root);
    return text;
  };
  std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Scripted\r\nt=0 0\r\n";
  if (!row.sessionControl.empty())
    sdp += "a=control:" + expand(row.sessionControl) + "\r\n";
  sdp += "m=video 0 RTP/AVP 33\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:33 MP2T/90000\r\na=control:trackID=0\r\n";
  const std::string describe =
      testsupport::DescribeAnswer(sdp, row.contentBase.empty() ? std::string() : root + row.contentBase);
  server.SetIdleAnswer(SessionAnswers("", [&describe](const ScriptedRequest &request) -> std::string {
    return (request.method == "DESCRIBE") ? describe : std::string();
  }));
  server.Start();
  {
    EngineHarness harness;
    ASSERT_TRUE(harness.Initialize(root + "/test?a=1&b=2")) << harness.Log();
  }
  const std::vector<ScriptedRequest> requests = server.Requests();
  ASSERT_EQ(5u, requests.size());
  if (!row.setup.empty())
  {
    EXPECT_EQ(root + row.setup, requests[2].uri);
  }
  EXPECT_EQ("PLAY", requests[3].method);
  EXPECT_EQ(root + row.play, requests[3].uri);
  EXPECT_EQ("TEARDOWN", requests[4].method);
  EXPECT_EQ(root + row.play, requests[4].uri);
}

INSTANTIATE_TEST_SUITE_P(, RtspControlUrl, ::testing::ValuesIn(kControlCases), [](const auto &info) { return std::string(info.param.name); });
} // namespace
