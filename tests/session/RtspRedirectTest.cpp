// Redirects of OPTIONS and DESCRIBE against the scripted server: relative and absolute Locations,
// credentials kept for the same host and port only, loops and the hop limit.

#include "ScriptedAnswers.h"

using namespace sessiontest;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

namespace
{
std::string Redirect(unsigned status, const std::string &location)
{
  return ScriptedRtspServer::Response(status, "Moved", "Location: " + location + "\r\n");
}

std::string PathOf(const ScriptedRequest &request)
{
  const size_t authority = request.uri.find("://");
  const size_t path = (authority == std::string::npos) ? std::string::npos : request.uri.find('/', authority + 3);
  return (path == std::string::npos) ? std::string() : request.uri.substr(path);
}

std::wstring WideText(const std::string &text)
{
  return std::wstring(text.begin(), text.end());
}

// A relative 302 to DESCRIBE: the next hop connects afresh to the same host and port, where the
// credentials still answer the server's challenge; a 301 to OPTIONS with an absolute Location leads
// there too. Each hop is logged with its Location.
struct MoveCase
{
  const char *name;
  std::string method;    // the request answered with the redirect
  unsigned status;
  std::string location;  // as sent; {url} is the server's own "rtsp://host:port"
  std::string landing;   // the path the session ends up at
};

void PrintTo(const MoveCase &row, std::ostream *out)
{
  *out << row.name;
}

const MoveCase kMoveCases[] = {
    {"relative_302_to_describe", "DESCRIBE", 302, "../live/cam?x=1", "/live/cam?x=1"},
    {"absolute_301_to_options", "OPTIONS", 301, "{url}/moved", "/moved"},
    {"see_other_303", "DESCRIBE", 303, "/other", "/other"},
    {"temporary_307", "OPTIONS", 307, "/temporary", "/temporary"},
};

class RtspRedirect : public ::testing::TestWithParam<MoveCase>
{
};

TEST_P(RtspRedirect, LeadsToTheStreamWithTheCredentials)
{
  const MoveCase &row = GetParam();
  ScriptedRtspServer server;
  server.SetConnections(2);
  std::string location = row.location;
  if (location.rfind("{url}", 0) == 0)
    location = server.Url("") + location.substr(5);
  const std::string challenge = "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n";
  server.SetIdleAnswer(SessionAnswers("", [&](const ScriptedRequest &request) -> std::string {
    if (PathOf(request) == "/old/start")
      return (request.method == row.method) ? Redirect(row.status, location) : std::string();
    if (request.method == "OPTIONS" || IsRightDigest(request, "r", "n", false))
      return std::string();
    return Unauthorized(challenge);
  }));
  server.Start();
  {
    EngineHarness harness;
    ASSERT_TRUE(harness.Initialize(WithUserInfo(server.Url("/old/start")))) << harness.Log();
    EXPECT_TRUE(harness.LogContains(L"redirected to '" + WideText(server.Url(row.landing)) + L"' (hop 1 of at most 5)")) << harness.Log();
  }
  EXPECT_EQ(2u, server.ConnectionsServed());
  const std::vector<ScriptedRequest> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ("TEARDOWN", requests.back().method);
  for (const ScriptedRequest &request : requests)
  {
    EXPECT_EQ(std::string::npos, request.text.find("viewer:")) << request.text;
    if (request.method == "SETUP" || request.method == "PLAY")
    {
      EXPECT_EQ(0u, request.uri.rfind(server.Url(row.landing), 0)) << request.text;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, RtspRedirect, ::testing::ValuesIn(kMoveCases), [](const auto &info) { return std::string(info.param.name); });

// A redirect to another host and port goes without the credentials: its 401 fails as "no credentials".
TEST(RtspRedirectRules, AnotherHostGetsNoCredentials)
{
  ScriptedRtspServer other;
  other.SetIdleAnswer(SessionAnswers("", [](const ScriptedRequest &request) -> std::string {
    if (request.method == "OPTIONS" || request.HasHeader("Authorization"))
      return std::string();
    return Unauthorized("WWW-Authenticate: Basic realm=\"other\"\r\n");
  }));
  other.Start();
  ScriptedRtspServer first;
  first.SetIdleAnswer(SessionAnswers("", [&other](const ScriptedRequest &request) -> std::string {
    return (request.method == "DESCRIBE") ? Redirect(302, other.Url("/elsewhere")) : std::string();
  }));
  first.Start();
  EngineHarness harness;
  EXPECT_FALSE(harness.Initialize(WithUserInfo(first.Url())));
  EXPECT_TRUE(harness.LogContains(L", without credentials")) << harness.Log();
  EXPECT_TRUE(harness.LogContains(L"server asks for credentials (Basic)")) << harness.Log();
  for (const ScriptedRequest &request : other.Requests())
    EXPECT_FALSE(request.HasHeader("Authorization")) << request.text;
}

// A loop and a sixth hop end the start naming the last Location; five hops still lead to the stream.
struct HopCase
{
  const char *name;
  unsigned hops;       // /h0 redirects to /h1 and so on up to /h<hops>
  bool loop;           // the last one redirects back to /h0
  bool initialized;
  std::string message; // {url} is the server's own "rtsp://host:port"
};

void PrintTo(const HopCase &row, std::ostream *out)
{
  *out << row.name;
}

const HopCase kHopCases[] = {
    {"five_hops_play", 5, false, true, "redirected to '{url}/h5' (hop 5 of at most 5)"},
    {"sixth_hop_fails", 6, false, false, "too many redirects (more than 5), last Location '{url}/h6'"},
    {"loop_fails", 2, true, false, "redirect loop: Location '{url}/h0' was visited before"},
};

class RtspRedirectHops : public ::testing::TestWithParam<HopCase>
{
};

TEST_P(RtspRedirectHops, EndAtTheLimit)
{
  const HopCase &row = GetParam();
  ScriptedRtspServer server;
  server.SetConnections(8);
  server.SetIdleAnswer(SessionAnswers("", [&row, &server](const ScriptedRequest &request) -> std::string {
    const std::string path = PathOf(request);
    const unsigned hop = (path.rfind("/h", 0) == 0) ? static_cast<unsigned>(std::stoul(path.substr(2))) : 0;
    if (request.method != "DESCRIBE")
      return std::string();
    if (hop < row.hops)
      return Redirect(302, "/h" + std::to_string(hop + 1));
    return row.loop ? Redirect(302, server.Url("/h0")) : std::string();
  }));
  server.Start();
  EngineHarness harness;
  EXPECT_EQ(row.initialized, harness.Initialize(server.Url("/h0")));
  std::string message = row.message;
  message.replace(message.find("{url}"), 5, server.Url(""));
  EXPECT_TRUE(harness.LogContains(WideText(message))) << harness.Log();
  EXPECT_LE(server.ConnectionsServed(), 6u);
}

INSTANTIATE_TEST_SUITE_P(, RtspRedirectHops, ::testing::ValuesIn(kHopCases), [](const auto &info) { return std::string(info.param.name); });
} // namespace
