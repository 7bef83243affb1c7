// Authentication against the scripted server, for what a real server rarely shows: a stale nonce,
// several challenges, Digest without qop, only unknown schemes, no or wrong credentials; and the
// wire captured to show that no request line carries the URL's user-info.

#include "SessionTestSupport.h"

#include "auth/Md5Hash.h"
#include "auth/Sha256Hash.h"

#include <map>

using namespace sessiontest;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

namespace
{
const char kUser[] = "viewer";
const char kPassword[] = "p@ss:w%rd";
// The URL form of the credentials: the password percent-encoded.
const char kUserInfo[] = "viewer:p%40ss%3Aw%25rd@";

std::string WithUserInfo(const std::string &url, const std::string &userInfo = kUserInfo)
{
  return "rtsp://" + userInfo + url.substr(7);
}

// The parameters of a "Digest ..." value (quotes removed).
std::map<std::string, std::string> DigestParameters(const std::string &value)
{
  std::map<std::string, std::string> parameters;
  if (value.rfind("Digest ", 0) != 0)
    return parameters;
  size_t at = 7;
  while (at < value.size())
  {
    while (at < value.size() && (value[at] == ' ' || value[at] == ','))
      at++;
    const size_t equals = value.find('=', at);
    if (equals == std::string::npos)
      break;
    const std::string name = value.substr(at, equals - at);
    at = equals + 1;
    std::string text;
    if (at < value.size() && value[at] == '"')
    {
      for (at++; at < value.size() && value[at] != '"'; at++)
        text += (value[at] == '\\' && at + 1 < value.size()) ? value[++at] : value[at];
      at++;
    }
    else
      while (at < value.size() && value[at] != ',')
        text += value[at++];
    parameters[name] = text;
  }
  return parameters;
}

// Whether the request's Digest answer is right for these credentials and this nonce: the
// computation of the scheme with the hash the challenge named (checked against published vectors
// in the auth tests).
bool IsRightDigest(const ScriptedRequest &request, const std::string &realm, const std::string &nonce, bool sha256,
                   const std::string &password = kPassword)
{
  std::map<std::string, std::string> p = DigestParameters(request.Header("Authorization"));
  if (p["username"] != kUser || p["realm"] != realm || p["nonce"] != nonce || p["uri"] != request.uri)
    return false;
  std::unique_ptr<CHashAlgorithm> hash;
  if (sha256)
    hash = std::make_unique<CSha256Hash>();
  else
    hash = std::make_unique<CMd5Hash>();
  const std::string ha1 = hash->ComputeHex(std::string(kUser) + ":" + realm + ":" + password);
  const std::string ha2 = hash->ComputeHex(request.method + ":" + request.uri);
  const std::string expected = p.count("qop") ? hash->ComputeHex(ha1 + ":" + nonce + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2)
                                              : hash->ComputeHex(ha1 + ":" + nonce + ":" + ha2);
  return p["response"] == expected;
}

std::string Unauthorized(const std::string &challenges)
{
  return ScriptedRtspServer::Response(401, "Unauthorized", challenges);
}

// The answers of a one-track interleaved server at `url`; `gate` may answer a request itself (a
// 401, a redirect) instead, by returning a non-empty answer.
ScriptedRtspServer::Answer SessionAnswers(const std::string &url, std::function<std::string(const ScriptedRequest &)> gate)
{
  return [url, gate](const ScriptedRequest &request) -> std::string {
    const std::string own = gate ? gate(request) : std::string();
    if (!own.empty())
      return own;
    if (request.method == "OPTIONS")
      return testsupport::OptionsAnswer();
    if (request.method == "DESCRIBE")
      return testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), url + "/");
    if (request.method == "SETUP")
      return testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1");
    return testsupport::PlayAnswer();
  };
}

std::vector<ScriptedRequest> OfMethod(const std::vector<ScriptedRequest> &requests, const std::string &method)
{
  std::vector<ScriptedRequest> found;
  for (const ScriptedRequest &request : requests)
    if (request.method == method)
      found.push_back(request);
  return found;
}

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
    EXPECT_EQ("00000001", last.at("nc"));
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
    {"no_challenge", kUserInfo, "", 1, L"server asks for an authentication scheme the client does not support (none)"},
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
        ASSERT_TRUE(harness.Engine().SetUserAgent(L"Camera Wall/2.1"));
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
