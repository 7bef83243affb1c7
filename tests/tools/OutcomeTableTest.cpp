// Every way a run of velmora-receive can end, against the scripted server: the exit code, the one
// line that names the cause (exact text) and the stats fields that say what was negotiated and
// why the stream ended.

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <regex>

namespace
{
using testsupport::ExpectAndAnswer;
using testsupport::JsonField;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;
using testsupport::TemporaryFolder;

using Script = void (*)(ScriptedRtspServer &server);

// Channel 0 carries the track's RTP and channel 1 its RTCP; SendFrames and the goodbye send on
// these numbers, so they must change together.
const std::string kInterleaved = "RTP/AVP/TCP;unicast;interleaved=0-1";

// Frames of a one-track stream on channel 0.
bool SendFrames(ScriptedConnection &connection, unsigned count)
{
  // Sequence numbers and timestamps start at 0 on every call, with 1 ms between frames on the 90
  // kHz clock. FramesThenGoodbye has to name the same source, 0x5151.
  for (unsigned i = 0; i < count; i++)
    if (!connection.SendFrame(0, ScriptedRtspServer::RtpPacket(33, static_cast<uint16_t>(i), 90 * i, 0x5151u,
                                                               ScriptedRtspServer::CountingBytes(1316, i))))
      return false;
  return true;
}

// Queues the answers to the first two requests. The steps are consumed in the order they are
// queued, so this comes before any SETUP; each entry of controls describes one track.
void ExpectDescribe(ScriptedRtspServer &server, const std::vector<std::string> &controls = {"trackID=0"})
{
  ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer(testsupport::ScriptedSdp(controls), server.Url() + "/"));
}

// Stops short of PLAY, so that the caller queues the PLAY answer under test.
void UpToPlay(ScriptedRtspServer &server)
{
  ExpectDescribe(server);
  ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer(kInterleaved));
}

// --- the situations -------------------------------------------------------------------------

void DescribeNotFound(ScriptedRtspServer &server)
{
  ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  ExpectAndAnswer(server, "DESCRIBE", ScriptedRtspServer::Response(404, "Not Found", ""));
}

// The Session header is present here, which leaves the 404 status as the only reason to fail.
void PlayNotFound(ScriptedRtspServer &server)
{
  UpToPlay(server);
  ExpectAndAnswer(server, "PLAY", ScriptedRtspServer::Response(404, "Not Found", "Session: 12345678\r\n"));
}

// A 454 carries no Session header: its status is the cause, not the missing identifier.
void PlaySessionNotFound(ScriptedRtspServer &server)
{
  UpToPlay(server);
  ExpectAndAnswer(server, "PLAY", ScriptedRtspServer::Response(454, "Session Not Found", ""));
}

// The reason phrase holds a terminal escape sequence and a bell; the expected line shows both as
// plain text, \x1b and \x07. The space before Entry matters to the compiler too: a hex escape
// takes every hex digit that follows, and E is one.
void ReasonWithEscape(ScriptedRtspServer &server)
{
  ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  ExpectAndAnswer(server, "DESCRIBE", ScriptedRtspServer::Response(403, "No\x1b[2J\x07 Entry", ""));
}

// The answer is spelled out in full so that it can go without a CSeq line.
void MissingCseq(ScriptedRtspServer &server)
{
  ExpectAndAnswer(server, "OPTIONS", "RTSP/1.0 200 OK\r\nPublic: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n");
}

// The tool's first request carries CSeq 1, so 7 cannot belong to it.
void WrongCseq(ScriptedRtspServer &server)
{
  ExpectAndAnswer(server, "OPTIONS", "RTSP/1.0 200 OK\r\nCSeq: 7\r\nPublic: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n");
}

// The {cseq} placeholder keeps the CSeq right, so that the status line alone is at fault.
void NoStatusCode(ScriptedRtspServer &server)
{
  ExpectAndAnswer(server, "OPTIONS", "RTSP/1.0\r\nCSeq: {cseq}\r\nPublic: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n\r\n");
}

// A header block above the answer parser's bound of 64 KiB.
void AnswerTooLarge(ScriptedRtspServer &server)
{
  // The padding value of 70000 characters passes the 65536-byte bound by itself, whatever the
  // other headers add.
  ExpectAndAnswer(server, "OPTIONS", ScriptedRtspServer::Ok("Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\nX-Padding: " +
                                                            std::string(70000, 'p') + "\r\n"));
}

// An OPTIONS answer without Public tells nothing of the server's methods; the stream still plays.
void NoPublic(ScriptedRtspServer &server)
{
  ExpectAndAnswer(server, "OPTIONS", ScriptedRtspServer::Ok());
  ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
  ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer(kInterleaved));
  ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
  server.Do([](ScriptedConnection &connection) { return SendFrames(connection, 10); });
}

// The answer itself is well formed; only its body is not SDP, so the failure comes from reading
// the description.
void UnreadableDescription(ScriptedRtspServer &server)
{
  ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer("this is not a session description\r\n", ""));
}

// The second SETUP answer gives channels 2-3, as 0-1 are taken by the first track. Frames are sent
// on channel 0 alone, so the second track receives nothing.
void TwoTracks(ScriptedRtspServer &server)
{
  ExpectDescribe(server, {"trackID=0", "trackID=1"});
  ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer(kInterleaved));
  ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=2-3"));
  ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
  server.Do([](ScriptedConnection &connection) { return SendFrames(connection, 10); });
}

// Audio in a format no depacketizer takes, and metadata: nothing is set up.
void NothingDeliverable(ScriptedRtspServer &server)
{
  ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  // Payload type 0 is PCMU audio. No SETUP is queued, since the tool is expected to give up after
  // the description. The cause line shows the encoding names in upper case.
  const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Scripted\r\nt=0 0\r\na=control:*\r\n"
                          "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:trackID=0\r\n"
                          "m=application 0 RTP/AVP 107\r\na=rtpmap:107 vnd.onvif.metadata/90000\r\na=control:trackID=1\r\n";
  ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer(sdp, server.Url() + "/"));
}

// The session is set up and played, but no step that sends media is added.
void UdpWithoutDatagrams(ScriptedRtspServer &server)
{
  testsupport::ScriptUdpSession(server);
}

// Ten frames make 13160 bytes, after which the script has no more steps. The rows differ by their
// arguments: the same script ends as a stall, by duration, or by the 2000-byte limit, which the
// second frame passes at 2632 bytes.
void FramesThenSilence(ScriptedRtspServer &server)
{
  testsupport::ScriptInterleavedSession(server);
  server.Do([](ScriptedConnection &connection) { return SendFrames(connection, 10); });
}

// Media, then silence; the stream opened again meets a server that no longer answers.
void FramesThenFrozen(ScriptedRtspServer &server)
{
  // The counter is shared with the lambda because the steps run after this function has returned.
  auto connections = std::make_shared<unsigned>(0);
  // This step must be queued first, since it decides for each connection whether the rest of the
  // script runs. The first connection counts to 1 and goes on; the second counts to 2, waits up to
  // 60 s and yields false whatever Pause returns.
  server.Do([connections](ScriptedConnection &connection) {
    // The second connection is accepted and never answered.
    return ++*connections == 1 || (connection.Pause(60000) && false);
  });
  FramesThenSilence(server);
  server.SetConnections(2);
}

void FramesThenReset(ScriptedRtspServer &server)
{
  testsupport::ScriptInterleavedSession(server);
  server.Do([](ScriptedConnection &connection) {
    // The pause lets the tool read the frames first: a TCP reset can discard data that has arrived
    // but was not yet read, and the expected line needs some media before the reset.
    if (!SendFrames(connection, 10) || !connection.Pause(300))
      return false;
    connection.Reset();
    return true;
  });
}

// An orderly close counts as the end of the stream with exit code 0, whereas the reset in
// FramesThenReset counts as a stall with exit code 4.
void FramesThenClose(ScriptedRtspServer &server)
{
  testsupport::ScriptInterleavedSession(server);
  server.Do([](ScriptedConnection &connection) {
    if (!SendFrames(connection, 10))
      return false;
    connection.Close();
    return true;
  });
}

void FramesThenGoodbye(ScriptedRtspServer &server)
{
  testsupport::ScriptInterleavedSession(server);
  server.Do([](ScriptedConnection &connection) {
    // The goodbye travels on the RTCP channel and names the source that SendFrames used.
    return SendFrames(connection, 10) && connection.SendFrame(1, ScriptedRtspServer::RtcpGoodbye({0x5151u}));
  });
}

// The keep-alive finds the session gone.
void SessionExpires(ScriptedRtspServer &server)
{
  FramesThenSilence(server);
  // Answers the requests that come once the script's steps are used up. The keep-alive OPTIONS
  // gets the 454, while TEARDOWN still succeeds. The row sets the keep-alive to 500 ms, well below
  // its 3000 ms data time-out, so the expiry is noticed before the silence.
  server.SetIdleAnswer([](const testsupport::ScriptedRequest &request) {
    return request.method == "TEARDOWN" ? ScriptedRtspServer::Ok()
                                        : ScriptedRtspServer::Response(454, "Session Not Found", "");
  });
}

// One row of the table: a script for the server, the tool's extra arguments, and what the run must
// then show on standard error and in the stats file.
struct OutcomeCase
{
  const char *name;
  Script script;
  // Placed after the test's common arguments, so a --set here overrides the same setting there.
  std::vector<std::string> arguments;
  int exitCode;
  const char *line; // the cause line after "velmora-receive: " ("{server}" is 127.0.0.1:port); regex when it starts with '^'
  const char *transport, *tracks, *endReason; // raw JSON values
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutcomeCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const OutcomeCase &row, std::ostream *out)
{
  *out << row.name;
}

// Serves both as the transport and as the end reason of a run that never got a session playing.
const char *const kNoSession = "null";
// The tracks of the stats without their counts, which depend on the run.
const char *const kOneTrack = "[{\"media\":\"video\",\"format\":\"MP2T\",\"clock_rate\":90000,\"payload_type\":33}]";

// Exit code 3 marks a stream that could not start, 4 one that started but brought no media or
// stalled, and 0 a normal end, for which the cause line is empty. Rows that start with '^' are
// regular expressions because the seconds of media vary from run to run; their dots, brackets and
// braces have to be escaped.
const OutcomeCase kOutcomeCases[] = {
  {"describe_404", DescribeNotFound, {}, 3, "could not start (1 attempt): server answered 404 Not Found to DESCRIBE", kNoSession, "[]", kNoSession},
  {"play_404", PlayNotFound, {}, 3, "could not start (1 attempt): server answered 404 Not Found to PLAY", kNoSession, "[]", kNoSession},
  {"play_454_without_session", PlaySessionNotFound, {}, 3,
   "could not start (1 attempt): server answered 454 Session Not Found to PLAY", kNoSession, "[]", kNoSession},
  {"reason_with_escape", ReasonWithEscape, {}, 3,
   "could not start (1 attempt): server answered 403 No\\x1b[2J\\x07 Entry to DESCRIBE", kNoSession, "[]", kNoSession},
  {"missing_cseq", MissingCseq, {}, 3, "could not start (1 attempt): server's answer to OPTIONS has no CSeq", kNoSession, "[]", kNoSession},
  {"wrong_cseq", WrongCseq, {}, 3, "could not start (1 attempt): server's answer to OPTIONS carries CSeq 7, not 1", kNoSession, "[]", kNoSession},
  {"no_status_code", NoStatusCode, {}, 3,
   "could not start (1 attempt): server's answer to OPTIONS is not a valid RTSP answer (status line without a status code)", kNoSession, "[]", kNoSession},
  {"answer_too_large", AnswerTooLarge, {}, 3,
   "could not start (1 attempt): server's answer to OPTIONS is too large (a header block above 65536 bytes, a body above "
   "1048576 bytes or a Session identifier above 1024 characters)", kNoSession, "[]", kNoSession},
  {"no_public_header", NoPublic, {"-t", "1"}, 0, "", "\"interleaved\"", kOneTrack, "\"duration\""},
  {"unreadable_description", UnreadableDescription, {}, 3,
   "could not start (1 attempt): server's session description cannot be read", kNoSession, "[]", kNoSession},
  {"nothing_deliverable", NothingDeliverable, {}, 3,
   "could not start (1 attempt): no track this client can deliver: audio PCMU/8000, application VND.ONVIF.METADATA/90000", kNoSession,
   "[]", kNoSession},
  // The first of two transport-stream tracks is passed through; the second is set up, not delivered.
  {"two_tracks", TwoTracks, {"-t", "2"}, 0, "",
   "\"interleaved\"",
   "[{\"media\":\"video\",\"format\":\"MP2T\",\"clock_rate\":90000,\"payload_type\":33},"
   "{\"media\":\"video\",\"format\":null,\"clock_rate\":90000,\"payload_type\":33}]", "\"duration\""},
  // Without the fallback to the next transport kind the silence of UDP is named.
  {"udp_without_datagrams", UdpWithoutDatagrams, {"-t", "2", "--transport", "udp", "--set", "RtspUdpNoDataTimeout=0"}, 4,
   "no media arrived in 2.0 s (no datagram from the server; a firewall may drop UDP, try --transport interleaved)",
   "\"udp\"", kOneTrack, "\"duration\""},
  {"stalled", FramesThenSilence, {"--set", "RtspReceiveDataTimeout=1500"}, 4,
   "^stream stalled \\(1 attempt\\): no data for 1\\.5 s, after 0\\.[0-9] s of media$", "\"interleaved\"", kOneTrack, "\"stalled\""},
  {"stalled_then_frozen", FramesThenFrozen, {"--set", "RtspReceiveDataTimeout=1500", "--set", "RtspOpenConnectionMaximumAttempts=2"}, 4,
   "^stream stalled \\(2 attempts\\): no data for 1\\.5 s, after 0\\.[0-9] s of media; opening it again: no answer "
   "from \\{server\\} in time \\(OPTIONS\\)$", "\"interleaved\"", kOneTrack, "\"stalled\""},
  {"reset_by_the_server", FramesThenReset, {"--set", "RtspReceiveDataTimeout=1500"}, 4,
   "^stream stalled \\(1 attempt\\): connection reset by \\{server\\}, after 0\\.[0-9] s of media$", "\"interleaved\"", kOneTrack, "\"stalled\""},
  {"session_expired", SessionExpires, {"--set", "RtspReceiveDataTimeout=3000", "--set", "RtspKeepAliveInterval=500"}, 4,
   "^stream stalled \\(1 attempt\\): session expired \\(454 Session Not Found to OPTIONS\\), after 0\\.[0-9] s of media$",
   "\"interleaved\"", kOneTrack, "\"stalled\""},
  {"duration", FramesThenSilence, {"-t", "1"}, 0, "", "\"interleaved\"", kOneTrack, "\"duration\""},
  {"bytes", FramesThenSilence, {"-n", "2000"}, 0, "", "\"interleaved\"", kOneTrack, "\"bytes\""},
  {"connection_closed", FramesThenClose, {}, 0, "", "\"interleaved\"", kOneTrack, "\"end of stream: connection closed\""},
  {"goodbye", FramesThenGoodbye, {}, 0, "", "\"interleaved\"", kOneTrack, "\"end of stream: BYE\""},
};

class Outcome : public ::testing::TestWithParam<OutcomeCase>
{
};

// The cause line: the one line before "the log is at".
std::string CauseLine(const std::string &err)
{
  // The prefix is 17 characters long, the number used below. Without the prefix the answer is
  // empty, which is just what the rows with exit code 0 expect. If no line break follows, the rest
  // of the text is taken.
  const size_t prefix = err.find("velmora-receive: ");
  if (prefix == std::string::npos)
    return "";
  const size_t end = err.find('\n', prefix);
  return err.substr(prefix + 17, end == std::string::npos ? std::string::npos : end - prefix - 17);
}

TEST_P(Outcome, ExitCodeCauseAndStats)
{
  const OutcomeCase &row = GetParam();
  ScriptedRtspServer server;
  // The script is queued before the server starts. Several scripts already ask for server.Url()
  // here, so the address must be known before Start.
  row.script(server);
  server.Start();
  TemporaryFolder folder;
  const std::string stats = folder.Path() + "/stats.json";
  // One attempt by default, so that the first failure is the one reported. A later --set wins: the
  // row stalled_then_frozen raises the attempts to 2 and expects "(2 attempts)" in its line.
  std::vector<std::string> arguments = {"--log-dir", folder.Path(), "-q", "--stats", stats, "--set",
                                        "RtspOpenConnectionMaximumAttempts=1", "--set", "RtspReceiveDataTimeout=3000"};
  arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
  arguments.push_back(server.Url());
  const ToolResult result = RunTool(arguments, std::chrono::milliseconds(60000));

  EXPECT_EQ(result.exitCode, row.exitCode) << result.err;
  std::string line = row.line;
  const std::string serverText = "127.0.0.1:" + std::to_string(server.Port());
  const bool pattern = !line.empty() && line[0] == '^';
  // In a regular expression row the braces are escaped, so the placeholder has to be searched for
  // with its backslashes.
  const std::string placeholder = pattern ? "\\{server\\}" : "{server}";
  // Each pass replaces the first placeholder left and the loop ends when none remains. In a
  // pattern the dots of the address are escaped, 127\.0\.0\.1, so that they match only dots.
  for (size_t at = line.find(placeholder); at != std::string::npos; at = line.find(placeholder))
    line.replace(at, placeholder.size(), pattern ? std::regex_replace(serverText, std::regex("\\."), "\\.") : serverText);
  const std::string cause = CauseLine(result.err);
  if (pattern)
    EXPECT_TRUE(std::regex_match(cause, std::regex(line))) << cause;
  else
    EXPECT_EQ(cause, line) << result.err;

  const std::string json = testsupport::ReadFileText(stats);
  EXPECT_EQ(JsonField(json, "exit_code"), std::to_string(row.exitCode)) << json;
  EXPECT_EQ(JsonField(json, "transport"), row.transport) << json;
  EXPECT_EQ(JsonField(json, "end_reason"), row.endReason) << json;
  const size_t tracks = json.find("\"tracks\":");
  ASSERT_NE(tracks, std::string::npos) << json;
  // Cuts out the array from its '[' to the first ']'; "tracks": with its quotes and colon is 9
  // characters. With the key at 100, an empty array spans 109 to 110 and the length is 110 + 1 -
  // 100 - 9 = 2. This relies on no track object holding a ']' itself.
  const std::string shown = json.substr(tracks + 9, json.find(']', tracks) + 1 - tracks - 9);
  // The three counts are removed together with their leading comma, which works only while they
  // stand next to each other in this order.
  EXPECT_EQ(std::regex_replace(shown, std::regex(",\"packets\":[0-9]+,\"units_delivered\":[0-9]+,\"units_dropped\":[0-9]+"), ""), row.tracks)
    << json;
  // A run with exit code 0 has no error and must have received something. In the other runs the
  // error field repeats the cause line, with each backslash doubled as JSON requires: \x1b in the
  // line is \\x1b in the file.
  if (row.exitCode == 0)
  {
    EXPECT_EQ(JsonField(json, "error"), "null") << json;
    EXPECT_EQ(JsonField(json, "final_url"), "\"" + server.Url() + "\"") << json;
    EXPECT_NE(JsonField(json, "bytes"), "0") << json;
  }
  else
    EXPECT_EQ(JsonField(json, "error"), "\"" + std::regex_replace(cause, std::regex("\\\\"), "\\\\") + "\"") << json;
}

// With an empty prefix the tests are named after the fixture and the row, such as
// Outcome.ExitCodeCauseAndStats/goodbye.
INSTANTIATE_TEST_SUITE_P(, Outcome, ::testing::ValuesIn(kOutcomeCases),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
