// The engine against GStreamer's RTSP server with authentication on (Basic, Digest, or both
// offered) and with a URL that has a query string: the right password delivers a clean transport
// stream, a wrong one fails the start at once naming the scheme.

#include "SessionTestSupport.h"

#include "support/GstRtspServer.h"
#include "support/TransportStreamCheck.h"

using namespace sessiontest;

namespace
{
struct RealAuthCase
{
  const char *name;
  std::string auth;       // empty: no authentication
  std::string password;   // the password in the URL
  std::string query;
  bool plays;
  std::wstring message;   // a line the log must hold
};

void PrintTo(const RealAuthCase &row, std::ostream *out)
{
  *out << row.name;
}

const char kServerPassword[] = "S3cret!x";

const RealAuthCase kRealAuthCases[] = {
    {"basic_right", "basic", "S3cret%21x", "", true, L"sending it again with Basic credentials"},
    {"digest_right", "digest", "S3cret!x", "", true, L"sending it again with Digest credentials"},
    // Both offered: Digest is the stronger.
    {"both_right", "both", "S3cret!x", "", true, L"sending it again with Digest credentials"},
    {"basic_wrong", "basic", "wrong", "", false, L"authentication failed (Basic): server answered 401 Unauthorized to RTSP DESCRIBE"},
    {"digest_wrong", "digest", "wrong", "", false, L"authentication failed (Digest): server answered 401 Unauthorized to RTSP DESCRIBE"},
    {"both_wrong", "both", "wrong", "", false, L"authentication failed (Digest)"},
    {"query_string", "", "", "a=1&b=2", true, L"session control URL: rtsp://127.0.0.1:"},
};

class RtspRealServerAuth : public ::testing::TestWithParam<RealAuthCase>
{
};

TEST_P(RtspRealServerAuth, RightPasswordPlaysWrongOneFailsAtOnce)
{
  const RealAuthCase &row = GetParam();
  std::string missing;
  if (!testsupport::GstRtspServer::Available(missing))
    GTEST_SKIP() << "GStreamer's RTSP server cannot run here: " << missing;
  testsupport::GstRtspServerOptions options;
  options.auth = row.auth;
  options.user = "viewer";
  options.password = kServerPassword;
  options.query = row.query;
  testsupport::GstRtspServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  std::string url = server.Url();
  if (!row.auth.empty())
    url = "rtsp://viewer:" + row.password + "@" + url.substr(7);

  EngineHarness harness;
  ASSERT_EQ(row.plays, harness.Initialize(url));
  EXPECT_TRUE(harness.LogContains(row.message));
  if (row.plays)
  {
    const std::vector<uint8_t> stream = harness.CollectTrackBytes(188 * 500, 15000);
    ASSERT_GE(stream.size(), 188u * 500u);
    const std::vector<uint8_t> whole(stream.begin(), stream.begin() + (stream.size() / 188) * 188);
    const testsupport::TransportStreamReport report = testsupport::CheckTransportStream(whole.data(), whole.size());
    EXPECT_TRUE(report.Clean()) << report.firstProblem;
    harness.DestroyEngine();
    EXPECT_TRUE(server.WaitForEvent("REQUEST TEARDOWN", std::chrono::milliseconds(5000)));
    EXPECT_FALSE(harness.LogContains(L"[Error]"));
  }
  // No request line the server saw carries the credentials.
  size_t describes = 0;
  for (const std::string &event : server.Events())
  {
    EXPECT_EQ(std::string::npos, event.find("viewer")) << event;
    describes += (event.rfind("REQUEST DESCRIBE ", 0) == 0) ? 1 : 0;
  }
  if (!row.plays)
  {
    EXPECT_LE(describes, 2u);
  }
}

INSTANTIATE_TEST_SUITE_P(, RtspRealServerAuth, ::testing::ValuesIn(kRealAuthCases), [](const auto &info) { return std::string(info.param.name); });
} // namespace
