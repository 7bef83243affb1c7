// velmora-receive --probe: what a server offers for a URL, without setting up a session.

#include "support/GstRtspServer.h"
#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::JsonField;
using testsupport::ReadFileText;
using testsupport::ScriptedRtspServer;
using testsupport::TemporaryFolder;

// Runs the tool with --probe against a server and compares its exit code, printed text, stats file
// and the requests that reached the server. One test uses a real GStreamer server; the others
// queue scripted answers in the order the requests are expected, before the server starts.
// Contains serves the checks where only part of a longer text is fixed.
bool Contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

TEST(Probe, ListsTheTracksOfGStreamersServerAndSetsUpNothing)
{
  std::string missing;
  // Available fills in the reason when the server cannot run, so such a machine reports a skip
  // that names the cause instead of a failure.
  if (!testsupport::GstRtspServer::Available(missing))
    GTEST_SKIP() << "GStreamer's RTSP server cannot run here: " << missing;
  testsupport::GstRtspServer server;
  ASSERT_TRUE(server.Started()) << server.Error();
  TemporaryFolder folder;
  const std::string stats = folder.Path() + "/probe.json";
  const ToolResult result = RunTool({"--probe", "--log-dir", folder.Path(), "--stats", stats, server.Url()});

  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  // The whole output is compared, so one more line or a changed order fails. The control URL is
  // expected in absolute form.
  EXPECT_EQ(result.out, "server: GStreamer RTSP server\n"
                        "methods: OPTIONS, DESCRIBE, ANNOUNCE, GET_PARAMETER, PAUSE, PLAY, RECORD, SETUP, SET_PARAMETER, "
                        "TEARDOWN\n"
                        "url: " + server.Url() + "\n"
                        "tracks: 1\n"
                        "track 1: video MP2T, payload type 33, clock rate 90000, control " + server.Url() +
                          "/stream=0, deliverable\n");
  const std::string json = ReadFileText(stats);
  // JsonField hands back the value as written in the JSON: a number is bare, while a string keeps
  // its quotes, hence the escaped ones below.
  EXPECT_EQ(JsonField(json, "exit_code"), "0") << json;
  EXPECT_EQ(JsonField(json, "server"), "\"GStreamer RTSP server\"") << json;
  // The brackets on both sides are part of the search, so exactly one track must be listed. A
  // deliverable track has null as its reason.
  EXPECT_TRUE(Contains(json, "\"tracks\":[{\"media\":\"video\",\"format\":\"MP2T\",\"payload_type\":33,\"clock_rate\":90000,"
                             "\"control\":\"" + server.Url() + "/stream=0\",\"deliverable\":true,\"why\":null}]"))
    << json;
  EXPECT_TRUE(Contains(json, "\"methods\":[\"OPTIONS\",\"DESCRIBE\",")) << json;
  for (const std::string &event : server.Events())
  {
    // rfind with position 0 matches only at the start of the text: "REQUEST SETUP ..." gives 0 and
    // fails, while the same words later in an event do not count.
    EXPECT_NE(event.rfind("REQUEST SETUP", 0), 0u) << event;
    EXPECT_NE(event.rfind("REQUEST PLAY", 0), 0u) << event;
  }
}

// Media this client cannot deliver are described with the reason; only OPTIONS and DESCRIBE go
// out.
TEST(Probe, NamesWhyATrackCannotBeDelivered)
{
  ScriptedRtspServer server;
  // The server name contains a raw escape byte. The output is expected to show it as the four
  // characters \x1b, so a server cannot send control sequences to the terminal.
  testsupport::ExpectAndAnswer(server, "OPTIONS",
                               ScriptedRtspServer::Ok("Server: Scripted\x1b[1m\r\nPublic: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n"));
  // The first track has a relative control and the second an absolute one on another host. The
  // output must join the first to the server's URL and leave the second as it stands.
  const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Scripted\r\nt=0 0\r\na=control:*\r\n"
                          "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=0\r\n"
                          "m=application 0 RTP/AVP 107\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\na=control:rtsp://other/t1\r\n";
  testsupport::ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer(sdp, server.Url() + "/"));
  server.Start();
  TemporaryFolder folder;
  const ToolResult result = RunTool({"--probe", "--log-dir", folder.Path(), server.Url()});

  // A description without one deliverable track still counts as a successful probe.
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "server: Scripted\\x1b[1m\n"
                        "methods: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\n"
                        "url: " + server.Url() + "\n"
                        "tracks: 2\n"
                        "track 1: audio PCMU, payload type 0, clock rate 8000, control " + server.Url() +
                        "/trackID=0, not deliverable: no depacketizer for audio PCMU/8000\n"
                        "track 2: application vnd.onvif.metadata, payload type 107, clock rate 90000, control rtsp://other/t1, "
                        "not deliverable: media 'application' is neither audio nor video\n");
  server.Stop();
  // The exact list also rules out a repeated request or a closing TEARDOWN.
  EXPECT_EQ(server.Methods(), (std::vector<std::string>{"OPTIONS", "DESCRIBE"}));
}

// OPTIONS succeeds and DESCRIBE is refused with a 401 that carries no challenge. The run must end
// with 3, print nothing on standard output, not even the methods already learned, and still write
// the stats.
TEST(Probe, AFailureIsNamedAsForAPull)
{
  ScriptedRtspServer server;
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  testsupport::ExpectAndAnswer(server, "DESCRIBE", ScriptedRtspServer::Response(401, "Unauthorized", ""));
  server.Start();
  TemporaryFolder folder;
  const std::string stats = folder.Path() + "/probe.json";
  const ToolResult result = RunTool({"--probe", "--log-dir", folder.Path(), "--stats", stats, server.Url()});
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(Contains(result.err, "velmora-receive: could not describe: server answered 401 Unauthorized to DESCRIBE\n"))
    << result.err;
  // The stats hold the same cause as standard error, without the tool's name in front and without
  // the line end.
  EXPECT_EQ(JsonField(ReadFileText(stats), "error"), "\"could not describe: server answered 401 Unauthorized to DESCRIBE\"");
}
} // namespace
