// Authentication against the scripted server, for what a real server rarely shows: a stale nonce,
// several challenges, Digest without qop, only unknown schemes, no or wrong credentials; and the
// wire captured to show that no request line carries the URL's user-info.

#include "ScriptedAnswers.h"

using namespace sessiontest;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

namespace
{
// Digest with qop=auth and opaque: every request after the first 401 carries a right answer with a
// rising nonce count and the opaque echoed; no request line or header carries the user-info.
TEST(RtspAuthentication, DigestAnswersEveryLaterRequestAndTheWireNeverCarriesTheUserInfo)
{
  ScriptedRtspServer server;
  const std::string challenge = "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\", qop=\"auth\", opaque=\"op1\"\r\n";
  server.SetIdleAnswer(SessionAnswers(server.Url(), [&](const ScriptedRequest &request) -> std::string {
    if (request.method == "OPTIONS" || IsRightDigest(request, "cam", "n1", false))
      return std::string();
    return Unauthorized(challenge);
  }));
  server.Start();
  {
    EngineHarness harness;
    ASSERT_TRUE(harness.Initialize(WithUserInfo(server.Url()))) << harness.Log();
    // The engine's log shows the URL without the credentials at all.
    EXPECT_FALSE(harness.LogContains(L"%40ss"));
    EXPECT_FALSE(harness.LogContains(L"viewer:"));
  }
  const std::vector<ScriptedRequest> requests = server.Requests();
  const std::vector<std::string> methods = server.Methods();
  EXPECT_EQ((std::vector<std::string>{"OPTIONS", "DESCRIBE", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN"}), methods);
  unsigned expectedCount = 1;
  for (size_t i = 0; i < requests.size(); i++)
  {
    const ScriptedRequest &request = requests[i];
    EXPECT_EQ(std::string::npos, request.text.find("viewer:")) << request.text;
    EXPECT_EQ(std::string::npos, request.text.find("%40")) << request.text;
    EXPECT_EQ(0u, request.uri.rfind(server.Url(), 0)) << request.text;
    EXPECT_FALSE(request.Header("User-Agent").empty()) << request.text;
    if (i < 2)
    {
      EXPECT_FALSE(request.HasHeader("Authorization")) << request.text;
      continue;
    }
    std::map<std::string, std::string> p = DigestParameters(request.Header("Authorization"));
    char nc[9];
    std::snprintf(nc, sizeof(nc), "%08x", expectedCount++);
    EXPECT_EQ(nc, p["nc"]) << request.text;
    EXPECT_EQ("op1", p["opaque"]);
    EXPECT_EQ("auth", p["qop"]);
    EXPECT_TRUE(IsRightDigest(request, "cam", "n1", false)) << request.text;
  }
  // The repeated DESCRIBE is a new request with its own CSeq.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[1].cseq + 1, requests[2].cseq);
}

// A stale nonce is renewed without counting as a refusal; several challenges (in one header and
// in several) are read and the strongest is answered; Digest without qop sends neither nonce count
// nor client nonce.
struct ChallengeCase
{
  const char *name;
  std::string firstChallenge;   // the WWW-Authenticate lines of the first 401
  std::string staleChallenge;   // when not empty: the answer to the first right Digest is this 401
  std::string realm;
  std::string nonce;            // the nonce a right answer must use in the end
  bool sha256;
  bool qop;
};

void PrintTo(const ChallengeCase &row, std::ostream *out)
{
  *out << row.name;
}

const ChallengeCase kChallengeCases[] = {
    {"stale_nonce_renewed", "WWW-Authenticate: Digest realm=\"r\", nonce=\"old\", qop=\"auth\"\r\n",
     "WWW-Authenticate: Digest realm=\"r\", nonce=\"new\", qop=\"auth\", stale=true\r\n", "r", "new", false, true},
    {"strongest_of_several_headers_and_challenges",
     "WWW-Authenticate: Basic realm=\"r\"\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"m\", algorithm=MD5, "
     "Digest realm=\"r\", nonce=\"s\", algorithm=SHA-256, qop=\"auth\"\r\n",
     "", "r", "s", true, true},
    {"qop_absent", "WWW-Authenticate: Digest realm=\"GStreamer RTSP Server\", nonce=\"0ec774175a81ee98\"\r\n", "",
     "GStreamer RTSP Server", "0ec774175a81ee98", false, false},
};

class RtspChallenge : public ::testing::TestWithParam<ChallengeCase>
{
};

TEST_P(RtspChallenge, TheRightAnswerOpensTheSession)
{
  const ChallengeCase &row = GetParam();
  ScriptedRtspServer server;
  auto staleSent = std::make_shared<bool>(false);
  server.SetIdleAnswer(SessionAnswers(server.Url(), [row, staleSent](const ScriptedRequest &request) -> std::string {
    if (request.method == "OPTIONS")
      return std::string();
    if (!row.staleChallenge.empty() && !*staleSent && IsRightDigest(request, row.realm, "old", row.sha256))
    {
      *staleSent = true;
      return Unauthorized(row.staleChallenge);
    }
    if (IsRightDigest(request, row.realm, row.nonce, row.sha256))
      return std::string();
    return Unauthorized(row.firstChallenge);
  }));
  server.Start();
  EngineHarness harness;
  ASSERT_TRUE(harness.Initialize(WithUserInfo(server.Url()))) << harness.Log();
  const std::vector<ScriptedRequest> describes = OfMethod(server.Requests(), "DESCRIBE");
  ASSERT_EQ(row.staleChallenge.empty() ? 2u : 3u, describes.size());
  const std::map<std::string, std::string> last = DigestParameters(describes.back().Header("Authorization"));
  EXPECT_EQ(row.qop, last.count("nc") == 1);
  EXPECT_EQ(row.qop, last.count("cnonce") == 1);
  if (row.qop)
  {
    EXPECT_EQ("00000001", last.at("nc"));
  }
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
}

INSTANTIATE_TEST_SUITE_P(, RtspChallenge, ::testing::ValuesIn(kChallengeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Refusals end the start at once, with a line that names the scheme, after one try at most.
struct RefusalCase
{
  const char *name;
  std::string userInfo;  // empty: a URL without credentials
  std::string challenge;
  size_t describes;      // DESCRIBE requests the server sees
  std::wstring message;
};

void PrintTo(const RefusalCase &row, std::ostream *out)
{
  *out << row.name;
}

const RefusalCase kRefusalCases[] = {
    {"wrong_password", "viewer:wrong@", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n", 2,
     L"authentication failed (Digest): server answered 401 Unauthorized to RTSP DESCRIBE"},
    {"wrong_password_basic", "viewer:wrong@", "WWW-Authenticate: Basic realm=\"r\"\r\n", 2,
     L"authentication failed (Basic): server answered 401 Unauthorized to RTSP DESCRIBE"},
    // A stale answer to a wrong password is believed once, not forever.
    {"stale_forever", "viewer:wrong@", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", stale=true\r\n", 3,
     L"authentication failed (Digest)"},
    {"no_credentials", "", "WWW-Authenticate: Basic realm=\"r\", Digest realm=\"r\", nonce=\"n\"\r\n", 1,
     L"server asks for credentials (Digest)"},
    {"unknown_schemes_only", kUserInfo, "WWW-Authenticate: NTLM\r\nWWW-Authenticate: Negotiate\r\n", 1,
     L"server asks for an authentication scheme the client does not support (NTLM, Negotiate)"},
    // A 401 without any challenge asks for nothing that could be sent: its status is the cause.
    {"no_challenge", kUserInfo, "", 1, L"RTSP DESCRIBE response status code not success: 401 (Unauthorized)"},
};

class RtspRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(RtspRefusal, EndsTheStartNamingTheScheme)
{
  const RefusalCase &row = GetParam();
  ScriptedRtspServer server;
  server.SetIdleAnswer(SessionAnswers(server.Url(), [row](const ScriptedRequest &request) -> std::string {
    return (request.method == "OPTIONS") ? std::string() : Unauthorized(row.challenge);
  }));
  server.Start();
  EngineHarness harness;
  const std::string url = row.userInfo.empty() ? server.Url() : WithUserInfo(server.Url(), row.userInfo);
  EXPECT_FALSE(harness.Initialize(url));
  EXPECT_EQ(row.describes, OfMethod(server.Requests(), "DESCRIBE").size());
  EXPECT_TRUE(harness.LogContains(row.message)) << harness.Log();
  EXPECT_TRUE(OfMethod(server.Requests(), "SETUP").empty());
}

INSTANTIATE_TEST_SUITE_P(, RtspRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The User-Agent names the plug-in and its version on every request; a configured one replaces it.
TEST(RtspUserAgent, EveryRequestCarriesTheUserAgent)
{
  for (const bool configured : {false, true})
  {
    ScriptedRtspServer server;
    server.SetIdleAnswer(SessionAnswers(server.Url(), nullptr));
    server.Start();
    std::string expected;
    {
      EngineHarness harness;
      if (configured)
      {
        ASSERT_TRUE(harness.Engine().SetUserAgent(L"Camera Wall/2.1"));
      }
      const wchar_t *userAgent = harness.Engine().GetUserAgent();
      ASSERT_NE(nullptr, userAgent);
      expected.assign(userAgent, userAgent + wcslen(userAgent));
      ASSERT_TRUE(harness.Initialize(server.Url()));
    }
    if (configured)
      EXPECT_EQ("Camera Wall/2.1", expected);
    else
      EXPECT_EQ(0u, expected.rfind("Velmora_Protocol_Rtsp/", 0)) << expected;
    const std::vector<ScriptedRequest> requests = server.Requests();
    ASSERT_EQ(5u, requests.size());
    for (const ScriptedRequest &request : requests)
      EXPECT_EQ(expected, request.Header("User-Agent")) << request.text;
  }
}
} // namespace
