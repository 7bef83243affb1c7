// velmora-receive against a real RTSP server: GStreamer's, started and stopped by each test on
// 127.0.0.1 and a free port, serving a live MPEG-TS test stream as RTP payload type 33.

#include "support/GstRtspServer.h"
#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"
#include "ToolProcess.h"
#include "support/TransportStreamCheck.h"

#include <gtest/gtest.h>

#include <ostream>

#include <signal.h>

#include <cstdlib>
#include <thread>

namespace
{
using testsupport::GstRtspServer;
using testsupport::GstRtspServerOptions;
using testsupport::ReadFileBytes;
using testsupport::ReadFileText;
using testsupport::TemporaryFolder;

constexpr std::chrono::milliseconds kTeardownWait(20000);

bool Contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

using testsupport::JsonField;

// Compares only at the start of a line, since rfind from position 0 cannot match later. Gives the
// first match, or an empty string, in which a search for a non-empty part then fails.
std::string EventStartingWith(const GstRtspServer &server, const std::string &prefix)
{
  for (const std::string &line : server.Events())
    if (line.rfind(prefix, 0) == 0)
      return line;
  return "";
}

// Without the GStreamer packages these tests cannot run; they say so instead of failing.
#define SKIP_WITHOUT_GSTREAMER()                                                                         \
  do                                                                                                    \
  {                                                                                                     \
    std::string missing;                                                                                \
    if (!GstRtspServer::Available(missing))                                                             \
      GTEST_SKIP() << "needs " << missing << "; install them with scripts/packages.sh endtoend";       \
  } while (false)

// The ASSERT leaves only this helper, so a caller continues after too few bytes. The minimum keeps
// an empty or very short output from passing, as an empty buffer has no packet to complain about.
void ExpectCleanTransportStream(const std::vector<uint8_t> &bytes, size_t minimum)
{
  ASSERT_GE(bytes.size(), minimum);
  EXPECT_EQ(bytes.size() % 188, 0u);
  const auto report = testsupport::CheckTransportStream(bytes.data(), bytes.size());
  EXPECT_TRUE(report.Clean()) << report.firstProblem;
  EXPECT_EQ(report.continuityErrors, 0u);
}

struct PullCase
{
  const char *name;
  const char *transport;
  const char *setupTransport; // what the server must have seen in the SETUP request
};

// Failing rows show their name.
void PrintTo(const PullCase &row, std::ostream *out)
{
  *out << row.name;
}

// The UDP row ends at client_port= because the client picks its ports at run time.
const PullCase kPullCases[] = {
  {"interleaved_tcp", "interleaved", "transport=RTP/AVP/TCP;interleaved=0-1"},
  {"udp", "udp", "transport=RTP/AVP;unicast;client_port="},
};

class PullFromGStreamer : public ::testing::TestWithParam<PullCase>
{
};

// One run is checked from three sides: the bytes written, the requests the server saw and the
// statistics file, which must agree with the other two.
TEST_P(PullFromGStreamer, FiveSecondsArriveAsAValidTransportStream)
{
  SKIP_WITHOUT_GSTREAMER();
  GstRtspServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  TemporaryFolder folder;
  const std::string output = folder.Path() + "/out.ts";
  const std::string stats = folder.Path() + "/stats.json";

  const ToolResult result = RunTool({"--log-dir", folder.Path(), "-q", "-t", "5", "--transport", GetParam().transport,
                                     "-o", output, "--stats", stats, server.Url()});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  const std::vector<uint8_t> bytes = ReadFileBytes(output);
  // The test stream runs at about 1 Mbit/s: 5 s bring several hundred kilobytes.
  ExpectCleanTransportStream(bytes, 188 * 500);
  // The first SETUP the server saw must carry the requested transport, so a run that began with
  // another one and then changed over does not pass.
  EXPECT_TRUE(Contains(EventStartingWith(server, "REQUEST SETUP"), GetParam().setupTransport))
    << EventStartingWith(server, "REQUEST SETUP");
  EXPECT_TRUE(server.WaitForEvent("REQUEST TEARDOWN", kTeardownWait));

  const std::string json = ReadFileText(stats);
  EXPECT_EQ(JsonField(json, "url"), "\"" + server.Url() + "\"");
  EXPECT_EQ(JsonField(json, "exit_code"), "0");
  // The tool's count must equal the file's size, so it covers exactly what was written.
  EXPECT_EQ(JsonField(json, "bytes"), std::to_string(bytes.size()));
  EXPECT_NE(JsonField(json, "packets"), "0");
  EXPECT_EQ(JsonField(json, "attempts"), "1");
  EXPECT_EQ(JsonField(json, "error"), "null");
  EXPECT_EQ(JsonField(json, "end_of_stream"), "false");
  const double seconds = std::atof(JsonField(json, "seconds").c_str());
  // The run may not end before the requested five seconds. HangBound gives 20 s for 5 s, so the
  // upper limit only catches a hang.
  EXPECT_GE(seconds, 5.0);
  EXPECT_LT(seconds, std::chrono::duration<double>(testsupport::HangBound(std::chrono::seconds(5))).count());
  const double rate = std::atof(JsonField(json, "mbit_per_s").c_str());
  // The rate is recomputed from the file: 625000 bytes in 5.0 s are 5000000 bits, or 1.0 Mbit/s.
  // The tolerance of 0.01 leaves room for rounding in the JSON text.
  EXPECT_NEAR(rate, bytes.size() * 8.0 / seconds / 1e6, 0.01);
}

INSTANTIATE_TEST_SUITE_P(, PullFromGStreamer, ::testing::ValuesIn(kPullCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EndToEnd, ByteLimitWritesExactlyThatManyToStandardOutput)
{
  SKIP_WITHOUT_GSTREAMER();
  GstRtspServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  TemporaryFolder folder;
  // 94000 is 500 packets of 188 bytes, so the cut falls on a packet boundary and the stream check
  // still holds. With - as output the stream arrives in result.out, where any other text would
  // break the exact size.
  const ToolResult result = RunTool({"--log-dir", folder.Path(), "-q", "-n", "94000", "-o", "-", server.Url()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  ExpectCleanTransportStream(std::vector<uint8_t>(result.out.begin(), result.out.end()), 94000);
  EXPECT_EQ(result.out.size(), 94000u);
  EXPECT_TRUE(server.WaitForEvent("REQUEST TEARDOWN", kTeardownWait));
}

TEST(EndToEnd, InterruptStopsCleanlyAndSendsTeardown)
{
  SKIP_WITHOUT_GSTREAMER();
  GstRtspServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  TemporaryFolder folder;
  const std::string output = folder.Path() + "/out.ts";
  const std::string stats = folder.Path() + "/stats.json";
  // No time or byte limit is given, so the signal is what ends this run.
  ToolProcess tool({"--log-dir", folder.Path(), "-o", output, "--stats", stats, server.Url()});
  ASSERT_TRUE(tool.Started());
  // The signal must reach a playing session, or there would be no stream to tear down; the two
  // seconds after PLAY let data arrive in the file.
  ASSERT_TRUE(server.WaitForEvent("REQUEST PLAY", std::chrono::milliseconds(20000)));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  tool.Signal(SIGINT);
  const ToolResult result = tool.Wait(std::chrono::milliseconds(20000));

  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(server.WaitForEvent("REQUEST TEARDOWN", kTeardownWait));
  ExpectCleanTransportStream(ReadFileBytes(output), 188 * 50);
  EXPECT_EQ(JsonField(ReadFileText(stats), "exit_code"), "0");
  EXPECT_TRUE(Contains(result.err, "velmora-receive: received ")) << result.err;
}

// The server sends some frames and then falls silent without ending the stream (no goodbye, no
// close); with a receive time-out of two seconds the tool opens the stream again, appends the
// second run's bytes, and gives up after the second attempt.
TEST(EndToEnd, StalledStreamIsOpenedAgainThenGivesUp)
{
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> payload;
  for (unsigned i = 0; i < 20; i++)
  {
    const std::vector<uint8_t> bytes = testsupport::ScriptedRtspServer::CountingBytes(1316, i + 7);
    // 1316 bytes are seven times 188, a common load for one RTP packet. Sequence numbers rise by
    // one, so no loss is seen, and timestamps by 90, which is 1 ms at the 90000 Hz clock the SDP
    // names.
    packets.push_back(testsupport::ScriptedRtspServer::RtpPacket(33, static_cast<uint16_t>(i), 90 * i, 0x5EEDu, bytes));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
  }
  testsupport::ScriptedRtspServer server;
  // The script is played once per connection, so the second attempt gets the same answers and the
  // same 20 packets.
  server.SetConnections(2);
  testsupport::ScriptInterleavedSession(server);
  // Added after the PLAY step, so the frames follow its answer. The step sends nothing further,
  // and that silence is the stall. The lambda owns a copy of the packets.
  server.Do([packets](testsupport::ScriptedConnection &connection) {
    for (const auto &packet : packets)
      if (!connection.SendFrame(0, packet))
        return false;
    return true;
  });
  server.Start();
  TemporaryFolder folder;
  const std::string output = folder.Path() + "/out.ts";
  const std::string stats = folder.Path() + "/stats.json";
  const ToolResult result =
    RunTool({"--log-dir", folder.Path(), "-q", "-o", output, "--stats", stats, "--set", "RtspReceiveDataTimeout=2000",
             "--set", "RtspOpenConnectionMaximumAttempts=2", server.Url()});

  // 4 stands for a stream that began and then stalled; the tests of runs that could not start
  // expect 3.
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_TRUE(Contains(result.err, "stream stalled (2 attempts): no data for 2.0 s")) << result.err;
  const std::string json = ReadFileText(stats);
  EXPECT_EQ(JsonField(json, "attempts"), "2");
  std::vector<uint8_t> twice = payload;
  twice.insert(twice.end(), payload.begin(), payload.end());
  // 20 packets of 1316 bytes are 26320, so the file must hold 52640. Comparing inside EXPECT_TRUE
  // keeps a mismatch from printing both byte lists.
  EXPECT_TRUE(ReadFileBytes(output) == twice) << "the output is not the stream twice";
  EXPECT_EQ(JsonField(json, "bytes"), std::to_string(twice.size()));
  server.Stop();
  EXPECT_EQ(server.ConnectionsServed(), 2u);
  // Two connections alone would not prove that both got as far as PLAY.
  size_t plays = 0;
  for (const std::string &method : server.Methods())
    plays += (method == "PLAY") ? 1 : 0;
  EXPECT_EQ(plays, 2u);
}

TEST(EndToEnd, ClosedPortExitsThreeWithConnectionRefused)
{
  TemporaryFolder folder;
  // The port is picked with nothing listening on it, so the connection is refused rather than
  // timing out.
  const std::string port = std::to_string(UnusedLoopbackPort());
  const std::string stats = folder.Path() + "/stats.json";
  const ToolResult result = RunTool({"--log-dir", folder.Path(), "--stats", stats, "rtsp://127.0.0.1:" + port + "/test"});
  EXPECT_EQ(result.exitCode, 3) << result.err;
  // No attempt limit is passed, so the three attempts are the tool's default.
  EXPECT_TRUE(Contains(result.err, "could not start (3 attempts): connection refused by 127.0.0.1:" + port))
    << result.err;
  EXPECT_TRUE(Contains(result.err, "the log is at ")) << result.err;
  EXPECT_EQ(JsonField(ReadFileText(stats), "attempts"), "3");
}

TEST(EndToEnd, UnknownPathExitsThreeNamingTheServersStatus)
{
  SKIP_WITHOUT_GSTREAMER();
  GstRtspServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  TemporaryFolder folder;
  std::string url = server.Url();
  // Everything from the last slash on is replaced, so host and port stay valid and only the path
  // is unknown to the server.
  url.replace(url.rfind('/'), std::string::npos, "/nothing-here");
  const ToolResult result = RunTool({"--log-dir", folder.Path(), url});
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_TRUE(Contains(result.err, "server answered 404 Not Found to DESCRIBE")) << result.err;
}

struct ProtectedCase
{
  const char *name;
  const char *auth;     // basic, digest or both; empty: none
  const char *password; // the URL's (percent-encoded); the server's is "S3cret!x"
  const char *query;    // of the URL, without "?"
  const char *failure;  // the cause line of a failed run; empty: the stream plays
};

void PrintTo(const ProtectedCase &row, std::ostream *out)
{
  *out << row.name;
}

// The first row's %21 is an encoded exclamation mark, so it passes only if the tool decodes the
// user-info. The wrong password with both schemes offered shows by its failure text that Digest is
// the one used. An empty password means the URL carries no user-info at all.
const ProtectedCase kProtectedCases[] = {
  {"basic", "basic", "S3cret%21x", "", ""},
  {"digest", "digest", "S3cret!x", "", ""},
  {"both_offered", "both", "S3cret!x", "", ""},
  {"basic_wrong_password", "basic", "wrong", "", "authentication failed (Basic): server answered 401 Unauthorized to DESCRIBE"},
  {"digest_wrong_password", "digest", "wrong", "", "authentication failed (Digest): server answered 401 Unauthorized to DESCRIBE"},
  {"both_offered_wrong_password", "both", "wrong", "", "authentication failed (Digest): server answered 401 Unauthorized to DESCRIBE"},
  {"no_credentials", "digest", "", "", "server asks for credentials (Digest): the URL has none (401 Unauthorized to DESCRIBE)"},
  // PLAY and TEARDOWN go to the session's control URL, not to the URL with its query string.
  {"query_string", "", "", "a=1&b=2", ""},
};

class ProtectedFromGStreamer : public ::testing::TestWithParam<ProtectedCase>
{
};

// The right password plays a clean stream; a wrong one, or none, ends the run at once with one
// attempt of the three allowed. No request line the server saw carries the user-info.
TEST_P(ProtectedFromGStreamer, RightPasswordPlaysWrongOneEndsAtOnce)
{
  SKIP_WITHOUT_GSTREAMER();
  const ProtectedCase &row = GetParam();
  GstRtspServerOptions options;
  options.auth = row.auth;
  options.user = "viewer";
  options.password = "S3cret!x";
  options.query = row.query;
  GstRtspServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  std::string url = server.Url();
  if (*row.password != '\0')
    url = "rtsp://viewer:" + std::string(row.password) + "@" + url.substr(7);
  TemporaryFolder folder;
  const std::string output = folder.Path() + "/out.ts";
  const std::string stats = folder.Path() + "/stats.json";
  const ToolResult result = RunTool({"--log-dir", folder.Path(), "-q", "-t", "2", "-o", output, "--stats", stats, "--set",
                                     "RtspOpenConnectionMaximumAttempts=3", url});

  const std::string json = ReadFileText(stats);
  // Three attempts are allowed, so a count of one proves that a rejected login is not tried again.
  EXPECT_EQ(JsonField(json, "attempts"), "1") << json;
  if (*row.failure == '\0')
  {
    ASSERT_EQ(result.exitCode, 0) << result.err;
    ExpectCleanTransportStream(ReadFileBytes(output), 188 * 100);
    EXPECT_TRUE(server.WaitForEvent("REQUEST TEARDOWN", kTeardownWait));
  }
  else
  {
    EXPECT_EQ(result.exitCode, 3) << result.err;
    // The text is matched from the program name to the line's end, so nothing can be added to the
    // cause unnoticed.
    EXPECT_TRUE(Contains(result.err, std::string("velmora-receive: could not start (1 attempt): ") + row.failure + "\n")) << result.err;
  }
  for (const std::string &event : server.Events())
  {
    EXPECT_FALSE(Contains(event, "viewer")) << event;
    if (*row.query == '\0')
      continue;
    // These compare the whole event, so they fail if PLAY or TEARDOWN is sent to the full URL with
    // its query. Rows without a query skip them.
    EXPECT_NE(event, "REQUEST PLAY " + url);
    EXPECT_NE(event, "REQUEST TEARDOWN " + url);
  }
}

INSTANTIATE_TEST_SUITE_P(, ProtectedFromGStreamer, ::testing::ValuesIn(kProtectedCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EndToEnd, ServerWithoutUnicastTransportsIsNamed)
{
  SKIP_WITHOUT_GSTREAMER();
  GstRtspServerOptions options;
  options.transports = "multicast";
  GstRtspServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  TemporaryFolder folder;
  const ToolResult result =
    RunTool({"--log-dir", folder.Path(), "--set", "RtspOpenConnectionMaximumAttempts=1", server.Url()});
  EXPECT_EQ(result.exitCode, 3) << result.err;
  // Only the status number is matched, not its reason text. One attempt is enough, because the
  // refusal itself is the outcome under test.
  EXPECT_TRUE(Contains(result.err, "server refused every transport (461 ")) << result.err;
}
} // namespace
