// velmora-receive against the scripted server for streams behind credentials, moved streams and
// servers that leave out what they should send: a redirect leads to the stream and the summary
// names the final URL, the credentials of the URL never appear in a request line, a server without
// Public plays, a UDP session that brings no datagram ends up interleaved, and an answer that no
// further attempt can change ends the run at once, naming the request and the status.

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

namespace
{
using testsupport::JsonField;
using testsupport::ReadFileText;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;
using testsupport::TemporaryFolder;

using Gate = std::function<std::string(const ScriptedRequest &request)>;

const char kUserInfo[] = "viewer:p%40ss@";
// "viewer:p@ss" in Base64.
const char kBasicAnswer[] = "Basic dmlld2VyOnBAc3M=";

bool Contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

std::string WithUserInfo(const std::string &url)
{
  return "rtsp://" + std::string(kUserInfo) + url.substr(7);
}

// Ten interleaved frames of a one-track stream on channel 0, as one block of bytes.
std::string Frames()
{
  std::string frames;
  for (unsigned i = 0; i < 10; i++)
  {
    const std::vector<uint8_t> frame = ScriptedRtspServer::Frame(
        0, ScriptedRtspServer::RtpPacket(33, static_cast<uint16_t>(i), 90 * i, 0x5151u, ScriptedRtspServer::CountingBytes(1316, i)));
    frames.append(frame.begin(), frame.end());
  }
  return frames;
}

// The answers of a one-track interleaved server at whatever URL it is asked; `gate` may answer a
// request itself (a 401, a redirect, a refusal) by returning a non-empty answer.
ScriptedRtspServer::Answer SessionAnswers(Gate gate, bool withPublic = true)
{
  const std::string frames = Frames();
  return [gate, withPublic, frames](const ScriptedRequest &request) -> std::string {
    const std::string own = gate ? gate(request) : std::string();
    if (!own.empty())
      return own;
    if (request.method == "OPTIONS")
      return withPublic ? testsupport::OptionsAnswer() : ScriptedRtspServer::Ok();
    if (request.method == "DESCRIBE")
      return testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), request.uri + "/");
    if (request.method == "SETUP")
      return testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1");
    if (request.method == "PLAY")
      return testsupport::PlayAnswer() + frames;
    return testsupport::PlayAnswer();
  };
}

std::vector<std::string> RunArguments(const TemporaryFolder &folder, const std::vector<std::string> &extra)
{
  std::vector<std::string> arguments = {"--log-dir", folder.Path(), "--stats", folder.Path() + "/stats.json",
                                        "--set", "RtspReceiveDataTimeout=3000"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return arguments;
}

// The request lines the server saw.
std::vector<std::string> RequestLines(const ScriptedRtspServer &server)
{
  std::vector<std::string> lines;
  for (const ScriptedRequest &request : server.Requests())
    lines.push_back(request.text.substr(0, request.text.find("\r\n")));
  return lines;
}

// A 302 to DESCRIBE with a relative Location leads to the stream there; the credentials follow to
// the same host and port and answer its Basic challenge, but no request line ever carries them.
TEST(MovedStream, RedirectLeadsToTheStreamAndTheWireNeverCarriesTheUserInfo)
{
  ScriptedRtspServer server;
  server.SetConnections(2);
  server.SetIdleAnswer(SessionAnswers([](const ScriptedRequest &request) -> std::string {
    if (request.method == "DESCRIBE" && Contains(request.uri, "/test") && !Contains(request.uri, "/moved/"))
      return ScriptedRtspServer::Response(302, "Found", "Location: /moved/test\r\n");
    if (request.method == "DESCRIBE" && request.Header("Authorization") != kBasicAnswer)
      return ScriptedRtspServer::Response(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"cam\"\r\n");
    return std::string();
  }));
  server.Start();
  TemporaryFolder folder;
  const ToolResult result = RunTool(RunArguments(folder, {"-t", "1", WithUserInfo(server.Url())}), std::chrono::milliseconds(60000));
  server.Stop();

  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string json = ReadFileText(folder.Path() + "/stats.json");
  EXPECT_EQ(JsonField(json, "final_url"), "\"" + server.Url("/moved/test") + "\"") << json;
  EXPECT_EQ(JsonField(json, "attempts"), "1") << json;
  // The summary names where the stream was found.
  EXPECT_TRUE(Contains(result.err, "url " + server.Url("/moved/test"))) << result.err;
  EXPECT_EQ(server.ConnectionsServed(), 2u);
  const std::vector<std::string> expected = {"OPTIONS", "DESCRIBE", "OPTIONS", "DESCRIBE", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN"};
  EXPECT_EQ(server.Methods(), expected);
  for (const std::string &line : RequestLines(server))
  {
    EXPECT_FALSE(Contains(line, "viewer")) << line;
    EXPECT_FALSE(Contains(line, "p%40ss")) << line;
    EXPECT_FALSE(Contains(line, "@")) << line;
  }
  for (const ScriptedRequest &request : server.Requests())
    EXPECT_FALSE(request.Header("User-Agent").empty()) << request.text;
}

// An OPTIONS answer without Public says nothing of the server's methods: the stream still plays,
// and the keep-alive uses OPTIONS.
TEST(MovedStream, ServerWithoutPublicPlays)
{
  ScriptedRtspServer server;
  server.SetIdleAnswer(SessionAnswers(nullptr, false));
  server.Start();
  TemporaryFolder folder;
  const ToolResult result = RunTool(RunArguments(folder, {"-t", "1.5", "--set", "RtspKeepAliveInterval=300", server.Url()}),
                                    std::chrono::milliseconds(60000));
  server.Stop();

  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(JsonField(ReadFileText(folder.Path() + "/stats.json"), "bytes"), "0");
  const std::vector<std::string> methods = server.Methods();
  ASSERT_GE(methods.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(methods.begin(), methods.begin() + 4),
            (std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "PLAY"}));
  EXPECT_EQ(methods[4], "OPTIONS");
  EXPECT_EQ(methods.back(), "TEARDOWN");
}

// UDP blocked on the way: the server answers the UDP SETUP and PLAY, but no datagram ever comes.
// With --transport udp,interleaved the session is torn down and set up again interleaved, and the
// stream arrives over it.
TEST(MovedStream, UdpWithoutDatagramsEndsUpInterleaved)
{
  ScriptedRtspServer server;
  const size_t dataSocket = server.AddUdpSocket();
  const size_t controlSocket = server.AddUdpSocket();
  server.SetConnections(2);
  auto udp = std::make_shared<bool>(false);
  server.SetIdleAnswer(SessionAnswers([&server, dataSocket, controlSocket, udp](const ScriptedRequest &request) -> std::string {
    // The PLAY of the UDP session brings nothing at all.
    if (request.method == "PLAY" && *udp)
      return testsupport::PlayAnswer();
    unsigned first = 0, second = 0;
    if (request.method == "SETUP")
      *udp = request.ClientPorts(first, second);
    if (request.method != "SETUP" || !*udp)
      return std::string();
    return testsupport::SetupAnswer("RTP/AVP;unicast;client_port=" + std::to_string(first) + "-" + std::to_string(second) +
                                    ";server_port=" + std::to_string(server.UdpPort(dataSocket)) + "-" +
                                    std::to_string(server.UdpPort(controlSocket)));
  }));
  server.Start();
  TemporaryFolder folder;
  // The plug-in's default bound (5 s) is kept within the receive time-out of 3 s.
  const ToolResult result =
    RunTool(RunArguments(folder, {"-t", "1", "--transport", "udp,interleaved", server.Url()}), std::chrono::milliseconds(60000));
  server.Stop();

  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string json = ReadFileText(folder.Path() + "/stats.json");
  EXPECT_EQ(JsonField(json, "transport"), "\"interleaved\"") << json;
  EXPECT_EQ(JsonField(json, "attempts"), "1") << json;
  EXPECT_NE(JsonField(json, "bytes"), "0") << json;
  const std::vector<std::string> expected = {"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN",
                                             "OPTIONS", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN"};
  EXPECT_EQ(server.Methods(), expected);
  const std::vector<ScriptedRequest> requests = server.Requests();
  ASSERT_EQ(requests.size(), expected.size());
  EXPECT_TRUE(Contains(requests[2].Header("Transport"), "client_port=")) << requests[2].text;
  EXPECT_TRUE(Contains(requests[7].Header("Transport"), "interleaved=")) << requests[7].text;
}

// --- answers that end the attempts ------------------------------------------------------------

struct FinalCase
{
  const char *name;
  Gate gate;
  bool credentials;     // the URL carries user-info
  const char *line;     // the cause line after "velmora-receive: " ("{server}" is 127.0.0.1:port)
  unsigned attempts;    // of the three allowed
  unsigned connections; // the server saw
};

void PrintTo(const FinalCase &row, std::ostream *out)
{
  *out << row.name;
}

std::string Challenge(const ScriptedRequest &request, const std::string &method, const std::string &challenge)
{
  if (request.method != method)
    return std::string();
  return ScriptedRtspServer::Response(401, "Unauthorized", "WWW-Authenticate: " + challenge + "\r\n");
}

std::string Refuse(const ScriptedRequest &request, const std::string &method, unsigned status, const std::string &reason)
{
  return (request.method == method) ? ScriptedRtspServer::Response(status, reason, "") : std::string();
}

const FinalCase kFinalCases[] = {
  {"wrong_password_digest", [](const ScriptedRequest &r) { return Challenge(r, "DESCRIBE", "Digest realm=\"cam\", nonce=\"n1\""); },
   true, "could not start (1 attempt): authentication failed (Digest): server answered 401 Unauthorized to DESCRIBE", 1, 1},
  {"wrong_password_basic", [](const ScriptedRequest &r) { return Challenge(r, "DESCRIBE", "Basic realm=\"cam\""); }, true,
   "could not start (1 attempt): authentication failed (Basic): server answered 401 Unauthorized to DESCRIBE", 1, 1},
  {"no_credentials", [](const ScriptedRequest &r) { return Challenge(r, "DESCRIBE", "Digest realm=\"cam\", nonce=\"n1\""); },
   false, "could not start (1 attempt): server asks for credentials (Digest): the URL has none (401 Unauthorized to DESCRIBE)", 1, 1},
  {"unknown_scheme_only", [](const ScriptedRequest &r) { return Challenge(r, "DESCRIBE", "Negotiate"); }, true,
   "could not start (1 attempt): server asks for an authentication scheme the client does not support (Negotiate): 401 "
   "Unauthorized to DESCRIBE", 1, 1},
  {"forbidden", [](const ScriptedRequest &r) { return Refuse(r, "DESCRIBE", 403, "Forbidden"); }, false,
   "could not start (1 attempt): server answered 403 Forbidden to DESCRIBE", 1, 1},
  {"not_found_to_play", [](const ScriptedRequest &r) { return Refuse(r, "PLAY", 404, "Not Found"); }, false,
   "could not start (1 attempt): server answered 404 Not Found to PLAY", 1, 1},
  {"every_transport_461", [](const ScriptedRequest &r) { return Refuse(r, "SETUP", 461, "Unsupported Transport"); }, false,
   "could not start (1 attempt): server refused every transport (461 Unsupported Transport)", 1, 1},
  {"redirect_loop",
   [](const ScriptedRequest &r) -> std::string {
     if (r.method != "DESCRIBE")
       return std::string();
     return ScriptedRtspServer::Response(302, "Found", Contains(r.uri, "/other") ? "Location: /test\r\n" : "Location: /other\r\n");
   },
   false, "could not start (1 attempt): redirect loop: Location 'rtsp://{server}/test' was visited before (302 Found to DESCRIBE)", 1, 2},
  // Not final: the server may answer the next time.
  {"service_unavailable_is_tried_again", [](const ScriptedRequest &r) { return Refuse(r, "DESCRIBE", 503, "Service Unavailable"); },
   false, "could not start (3 attempts): server answered 503 Service Unavailable to DESCRIBE", 3, 3},
};

class FinalAnswer : public ::testing::TestWithParam<FinalCase>
{
};

TEST_P(FinalAnswer, EndsTheRunAtOnceNamingRequestAndStatus)
{
  const FinalCase &row = GetParam();
  ScriptedRtspServer server;
  server.SetConnections(6);
  server.SetIdleAnswer(SessionAnswers(row.gate));
  server.Start();
  TemporaryFolder folder;
  const std::string url = row.credentials ? WithUserInfo(server.Url()) : server.Url();
  const ToolResult result =
    RunTool(RunArguments(folder, {"-q", "--set", "RtspOpenConnectionMaximumAttempts=3", url}), std::chrono::milliseconds(60000));
  server.Stop();

  EXPECT_EQ(result.exitCode, 3) << result.err;
  std::string line = row.line;
  const size_t placeholder = line.find("{server}");
  if (placeholder != std::string::npos)
    line.replace(placeholder, 8, "127.0.0.1:" + std::to_string(server.Port()));
  EXPECT_TRUE(Contains(result.err, "velmora-receive: " + line + "\n")) << result.err;
  const std::string json = ReadFileText(folder.Path() + "/stats.json");
  EXPECT_EQ(JsonField(json, "attempts"), std::to_string(row.attempts)) << json;
  EXPECT_EQ(server.ConnectionsServed(), row.connections);
  for (const std::string &request : RequestLines(server))
    EXPECT_FALSE(Contains(request, "viewer")) << request;
}

INSTANTIATE_TEST_SUITE_P(, FinalAnswer, ::testing::ValuesIn(kFinalCases), [](const auto &info) { return std::string(info.param.name); });
} // namespace
