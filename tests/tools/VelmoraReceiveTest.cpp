// velmora-receive without a stream: its command line, the URL check, the figures it reports and
// how it reads the plug-in's log into one line naming the cause.

#include "support/TestSupport.h"
#include "ToolProcess.h"

#include "platform/TextConversion.h"
#include "tools/velmora-receive/FailureCause.h"
#include "tools/velmora-receive/Options.h"
#include "tools/velmora-receive/PluginLog.h"
#include "tools/velmora-receive/Progress.h"
#include "tools/velmora-receive/PullPause.h"
#include "tools/velmora-receive/SessionReport.h"
#include "tools/velmora-receive/Stats.h"
#include "tools/velmora-receive/UrlCheck.h"

#include <gtest/gtest.h>

#include <ostream>

#include <fstream>
#include <map>

namespace
{
using testsupport::ReadFileText;
using testsupport::TemporaryFolder;

std::string ValueOf(const ParameterList &parameters, const std::string &key)
{
  for (const auto &parameter : parameters)
    if (parameter.first == key)
      return parameter.second;
  return "(absent)";
}

bool Contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// Command line

struct UsageCase
{
  const char *name;
  std::vector<std::string> arguments;
  const char *error;
};

// Failing rows show their name.
void PrintTo(const UsageCase &row, std::ostream *out)
{
  *out << row.name;
}

const UsageCase kUsageCases[] = {
  {"no_url", {"-t", "5"}, "no URL given"},
  {"two_urls", {"rtsp://a/x", "rtsp://b/y"}, "more than one URL"},
  {"unknown_option", {"--speed", "2", "rtsp://a/x"}, "unknown option '--speed'"},
  {"duration_without_value", {"rtsp://a/x", "-t"}, "option -t needs a value"},
  {"duration_not_a_number", {"-t", "five", "rtsp://a/x"}, "--duration needs a positive number"},
  {"duration_negative", {"--duration=-1", "rtsp://a/x"}, "--duration needs a positive number"},
  {"bytes_zero", {"-n", "0", "rtsp://a/x"}, "--bytes needs a positive whole number"},
  {"bytes_with_unit", {"-n", "10k", "rtsp://a/x"}, "--bytes needs a positive whole number"},
  {"transport_unknown", {"--transport", "rtp", "rtsp://a/x"}, "unknown transport 'rtp'"},
  {"transport_twice", {"--transport", "udp,tcp,udp", "rtsp://a/x"}, "'udp' named twice"},
  {"transport_empty_name", {"--transport", "udp,", "rtsp://a/x"}, "empty transport name"},
  {"set_without_equals", {"--set", "RtspUdpPreference", "rtsp://a/x"}, "--set needs KEY=VALUE"},
  {"set_without_key", {"--set", "=5", "rtsp://a/x"}, "--set needs KEY=VALUE"},
  {"empty_output", {"-o", "", "rtsp://a/x"}, "option -o needs a non-empty value"},
};

class UsageError : public ::testing::TestWithParam<UsageCase>
{
};

TEST_P(UsageError, ExitsOneWithTheReasonAndTheHelp)
{
  const ToolResult result = RunTool(GetParam().arguments);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(Contains(result.err, GetParam().error)) << result.err;
  EXPECT_TRUE(Contains(result.err, "Usage: velmora-receive [options] URL")) << result.err;
  EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(, UsageError, ::testing::ValuesIn(kUsageCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VelmoraReceiveHelp, NamesEveryOptionAndExitCode)
{
  const ToolResult result = RunTool({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  for (const char *option : {"--output", "--duration", "--bytes", "--transport", "--set", "--log-dir", "--stats",
                             "--plugin", "--quiet", "--help", "--probe", "--url-env", "Exit codes"})
    EXPECT_TRUE(Contains(result.out, option)) << option;
}

struct TransportCase
{
  const char *name;
  const char *list;
  // Expected preference values of interleaved, udp, multicast, tcp.
  const char *interleaved, *udp, *multicast, *tcp;
};

// Failing rows show their name.
void PrintTo(const TransportCase &row, std::ostream *out)
{
  *out << row.name;
}

const TransportCase kTransportCases[] = {
  {"defaults_spelled_out", "interleaved,udp,multicast,tcp", "0", "1", "2", "3"},
  {"udp_first_rest_in_default_order", "udp", "1", "0", "2", "3"},
  {"tcp_then_udp", "tcp,udp", "2", "1", "3", "0"},
  {"multicast_last_named_first", "multicast", "1", "2", "0", "3"},
  {"reversed", "tcp,multicast,udp,interleaved", "3", "2", "1", "0"},
  {"spaces_around_names", " udp , interleaved ", "1", "0", "2", "3"},
};

class TransportList : public ::testing::TestWithParam<TransportCase>
{
};

TEST_P(TransportList, SetsTheFourPreferenceKeys)
{
  ParameterList parameters;
  std::string error;
  ASSERT_TRUE(SetTransportPreferences(GetParam().list, parameters, error)) << error;
  EXPECT_EQ(parameters.size(), 4u);
  EXPECT_EQ(ValueOf(parameters, "RtspSameConnectionTcpPreference"), GetParam().interleaved);
  EXPECT_EQ(ValueOf(parameters, "RtspUdpPreference"), GetParam().udp);
  EXPECT_EQ(ValueOf(parameters, "RtspMulticastPreference"), GetParam().multicast);
  EXPECT_EQ(ValueOf(parameters, "RtspTcpPreference"), GetParam().tcp);
}

INSTANTIATE_TEST_SUITE_P(, TransportList, ::testing::ValuesIn(kTransportCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VelmoraReceiveArguments, ReadsEveryOptionInBothSpellings)
{
  const ParsedArguments parsed =
    ParseArguments({"--output=out.ts", "--duration", "2.5", "-n", "1880", "--stats", "-", "--log-dir=logs", "-q",
                    "--plugin", "/x/p.so", "rtsp://h/s"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.url, "rtsp://h/s");
  EXPECT_EQ(parsed.options.output, "out.ts");
  EXPECT_DOUBLE_EQ(parsed.options.durationSeconds, 2.5);
  EXPECT_EQ(parsed.options.byteLimit, 1880u);
  EXPECT_EQ(parsed.options.statsPath, "-");
  EXPECT_EQ(parsed.options.logDir, "logs");
  EXPECT_EQ(parsed.options.pluginPath, "/x/p.so");
  EXPECT_TRUE(parsed.options.quiet);
  EXPECT_TRUE(parsed.options.parameters.empty());
}

TEST(VelmoraReceiveArguments, SetWinsOverTransportAndRepeatsReplaceIgnoringCase)
{
  const ParsedArguments parsed =
    ParseArguments({"--set", "RtspUdpPreference=7", "--transport", "udp", "--set", "rtspreceivedatatimeout=5000",
                    "--set", "RtspReceiveDataTimeout=6000", "--set", "Empty=", "-o", "-", "rtsp://h/s"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.output, "-");
  EXPECT_EQ(ValueOf(parsed.options.parameters, "RtspUdpPreference"), "7");
  EXPECT_EQ(ValueOf(parsed.options.parameters, "RtspSameConnectionTcpPreference"), "1");
  EXPECT_EQ(ValueOf(parsed.options.parameters, "rtspreceivedatatimeout"), "6000");
  EXPECT_EQ(ValueOf(parsed.options.parameters, "Empty"), "");
  EXPECT_EQ(parsed.options.parameters.size(), 6u);
}

TEST(VelmoraReceiveArguments, DoubleDashEndsTheOptions)
{
  const ParsedArguments parsed = ParseArguments({"-q", "--", "-odd-url"});
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.options.url, "-odd-url");
}

// ---------------------------------------------------------------------------------------------
// The URL check, the stats and the parameters, through the real plug-in

struct RefusedUrlCase
{
  const char *name;
  const char *url;
  const char *line;
};

// Failing rows show their name.
void PrintTo(const RefusedUrlCase &row, std::ostream *out)
{
  *out << row.name;
}

const RefusedUrlCase kRefusedUrlCases[] = {
  {"http", "http://x", "URL refused: unsupported URL scheme 'http' (rtsp:// URLs only)"},
  {"udp", "udp://127.0.0.1:1234/", "URL refused: unsupported URL scheme 'udp' (rtsp:// URLs only)"},
  {"not_a_url", "just-words", "URL refused: not a complete URL (rtsp://host[:port]/path)"},
  {"raw_space_in_path", "rtsp://127.0.0.1:1/a b", "URL refused: raw space at character 21 (write it as %20)"},
  {"escape_in_path", "rtsp://h/\x1b[31m", "URL refused: control character \\x1b at character 10"},
  {"port_too_large", "rtsp://u:p@127.0.0.1:70000/x", "URL refused: port 70000 is out of range (1-65535)"},
  {"port_zero", "rtsp://127.0.0.1:0/x", "URL refused: port 0 is out of range (1-65535)"},
  {"port_not_a_number", "rtsp://127.0.0.1:8554x/x", "URL refused: port '8554x' is not a number"},
  // User-info runs to the last '@': "ss:1" belongs to the password, the port is 99999.
  {"port_after_at_sign_in_password", "rtsp://u:p@ss:1@127.0.0.1:99999/", "URL refused: port 99999 is out of range (1-65535)"},
  {"at_sign_in_password", "rtsp://u:p@ss@127.0.0.1/", "URL refused: '@' in the user name or password (write it as %40)"},
  {"empty_host", "rtsp://user@/x", "URL refused: empty host"},
  {"empty_ipv6_host", "rtsp://[]:554/x", "URL refused: empty host"},
  {"unclosed_ipv6", "rtsp://[::1:554/x", "URL refused: unclosed '[' in the host"},
};

class RefusedUrl : public ::testing::TestWithParam<RefusedUrlCase>
{
};

// Refused before the plug-in is loaded: nothing is sent and no log is written, so none is named.
TEST_P(RefusedUrl, ExitsTwoNamingWhy)
{
  TemporaryFolder logs;
  const ToolResult result = RunTool({"--log-dir", logs.Path(), GetParam().url});
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_EQ(result.err, "velmora-receive: " + std::string(GetParam().line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(, RefusedUrl, ::testing::ValuesIn(kRefusedUrlCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UrlCheck, AcceptsWhatCanBeSent)
{
  for (const char *url : {"rtsp://127.0.0.1:8554/test", "RTSP://cam/live?x=1#y", "rtsp://u:p%40ss@h/x", "rtsp://[::1]/x",
                          "rtsp://[::1]:65535/x", "rtsp://h:/x", "rtsp://h", "rtsp://h/%20caf\xc3\xa9"})
    EXPECT_EQ(FindUrlProblem(url), "") << url;
}

TEST(EscapeControlCharacters, ShowsControlBytesAndKeepsText)
{
  EXPECT_EQ(EscapeControlCharacters("Not \x1b[2JFound\x07 \x7f caf\xc3\xa9 \xc2\x9b" "1m"),
            "Not \\x1b[2JFound\\x07 \\x7f caf\xc3\xa9 \\x9b1m");
  EXPECT_EQ(EscapeControlCharacters("line\nnext\t"), "line\\x0anext\\x09");
}

TEST(VelmoraReceiveStats, RefusedUrlGivesTheWholeObjectWithThePasswordMasked)
{
  TemporaryFolder folder;
  const std::string stats = folder.Path() + "/stats.json";
  const ToolResult result = RunTool({"--log-dir", folder.Path(), "--stats", stats, "http://user:secret@x/"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(ReadFileText(stats),
            "{\"url\":\"http://user:***@x/\",\"exit_code\":2,\"bytes\":0,\"packets\":0,\"dropped_bytes\":0,\"seconds\":0.000,"
            "\"mbit_per_s\":0.000,\"end_of_stream\":false,\"final_length\":null,\"attempts\":0,"
            "\"error\":\"URL refused: unsupported URL scheme 'http' (rtsp:// URLs only)\",\"transport\":null,\"tracks\":[],"
            "\"final_url\":null,\"end_reason\":null,\"rtp\":[]}\n");
  EXPECT_FALSE(Contains(result.err, "secret")) << result.err;
}

TEST(VelmoraReceiveStats, StandardErrorTakesTheObjectForDash)
{
  TemporaryFolder folder;
  const ToolResult result = RunTool({"--log-dir", folder.Path(), "--stats", "-", "-q", "http://x"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_TRUE(Contains(result.err, "{\"url\":\"http://x\",\"exit_code\":2,")) << result.err;
}

// The transport list and --set reach the plug-in's configuration (its Initialize logs every
// parameter), and the attempt count the plug-in answers bounds the retries. The port is closed, so
// the run cannot start.
TEST(VelmoraReceiveParameters, ReachThePluginAndBoundTheAttempts)
{
  TemporaryFolder folder;
  const std::string stats = folder.Path() + "/stats.json";
  const std::string url = "rtsp://viewer:hidden@127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/test";
  const ToolResult result = RunTool({"--log-dir", folder.Path(), "--stats", stats, "--transport", "tcp,udp", "--set",
                                     "RtspOpenConnectionMaximumAttempts=2", "--set", "RtspReceiveDataTimeout=3000",
                                     url});
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_TRUE(Contains(ReadFileText(stats), "\"attempts\":2,")) << ReadFileText(stats);
  EXPECT_TRUE(Contains(result.err, "could not start (2 attempts): ")) << result.err;
  EXPECT_FALSE(Contains(result.err, "hidden")) << result.err;

  const std::vector<uint8_t> bytes =
    testsupport::ReadFileBytes(folder.Path() + "/Team Ferrowen/Ferrowen TV Server/log/Velmora.log");
  const std::string log = DecodeUtf16Le(bytes.data(), bytes.size());
  for (const char *expected : {"name: 'RtspTcpPreference', value: '0'", "name: 'RtspUdpPreference', value: '1'",
                               "name: 'RtspSameConnectionTcpPreference', value: '2'",
                               "name: 'RtspMulticastPreference', value: '3'",
                               "name: 'RtspOpenConnectionMaximumAttempts', value: '2'",
                               "name: 'RtspReceiveDataTimeout', value: '3000'"})
    EXPECT_TRUE(Contains(log, expected)) << expected;
}

TEST(VelmoraReceiveOutput, UnwritableOutputIsAUsageError)
{
  TemporaryFolder folder;
  const ToolResult result = RunTool({"--log-dir", folder.Path(), "-o", folder.Path() + "/missing/out.ts", "rtsp://h/s"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(Contains(result.err, "cannot open '" + folder.Path() + "/missing/out.ts' for writing")) << result.err;
}

TEST(VelmoraReceiveStats, FormatsAFinishedRunAndEscapesText)
{
  ReceiveStats stats;
  stats.url = "rtsp://a:b@h:8554/s\"x";
  stats.exitCode = 4;
  stats.bytes = 1250000;
  stats.packets = 31;
  stats.droppedBytes = 1880;
  stats.seconds = 2.0;
  stats.endOfStream = true;
  stats.finalLengthKnown = true;
  stats.finalLength = 1250000;
  stats.attempts = 3;
  stats.error = "line\none\t\"quoted\" \\ \x01 rtsp://u:p@h/";
  stats.transport = "udp";
  stats.tracks = {"video MP2T/90000 (payload type 33)", "audio \"x\""};
  stats.trackStats = {TrackStats{"video", "H264", 90000, 96, 700, 125, 1}, TrackStats{"audio \"x\"", "", -1, -1, 0, 0, 0}};
  stats.finalUrl = "rtsp://a:b@other:554/s";
  stats.endReason = "end of stream: BYE";
  EXPECT_EQ(FormatStatsJson(stats),
            "{\"url\":\"rtsp://a:***@h:8554/s\\\"x\",\"exit_code\":4,\"bytes\":1250000,\"packets\":31,\"dropped_bytes\":1880,"
            "\"seconds\":2.000,\"mbit_per_s\":5.000,\"end_of_stream\":true,\"final_length\":1250000,\"attempts\":3,"
            "\"error\":\"line\\none\\t\\\"quoted\\\" \\\\ \\u0001 rtsp://u:***@h/\",\"transport\":\"udp\","
            "\"tracks\":[{\"media\":\"video\",\"format\":\"H264\",\"clock_rate\":90000,\"payload_type\":96,\"packets\":700,"
            "\"units_delivered\":125,\"units_dropped\":1},{\"media\":\"audio \\\"x\\\"\",\"format\":null,\"clock_rate\":null,"
            "\"payload_type\":null,\"packets\":0,\"units_delivered\":0,\"units_dropped\":0}],\"final_url\":\"rtsp://a:***@other:554/s\","
            "\"end_reason\":\"end of stream: BYE\",\"rtp\":[]}\n");
  EXPECT_EQ(DescribeSession(stats), "session: udp, 2 tracks (video MP2T/90000 (payload type 33); audio \"x\"), url "
                                    "rtsp://a:b@other:554/s, ended by end of stream: BYE");
  EXPECT_EQ(TrackLabel(stats.trackStats), "video H264 + audio \"x\"");
}

// The plug-in's lines at the start and at the stop give each track's fields and counts.
TEST(VelmoraReceiveStats, ReadsTheTracksFromTheLog)
{
  const std::string prefix = "Velmora_Protocol_Rtsp: ";
  const std::vector<LogLine> start = {
    LogLine{"{1}", kLogInfo, prefix + "StartReceivingData(): negotiated: transport udp, 2 tracks, url: rtsp://h/s"},
    LogLine{"{1}", kLogInfo, prefix + "StartReceivingData(): track 1: video H264/90000 (payload type 96)"},
    LogLine{"{1}", kLogInfo, prefix + "StartReceivingData(): track 2: audio MPA/90000 (payload type 14)"},
    LogLine{"{1}", kLogInfo, prefix + "StartReceivingData(): delivering: video H264 + audio MPA"}};
  const NegotiatedSession session = ReadNegotiatedSession(start);
  EXPECT_EQ(session.delivering, "video H264 + audio MPA");
  ASSERT_EQ(session.figures.size(), 2u);
  EXPECT_EQ(session.figures[1].format, "MPA");
  EXPECT_EQ(session.figures[1].payloadType, 14);
  const std::vector<LogLine> stop = {LogLine{
    "{1}", kLogInfo,
    prefix + "StopReceivingData(): track 2: media audio; format MPA; clock rate 90000; payload type 14; packets 250; units delivered "
             "249; units dropped 1"}};
  const std::vector<TrackStats> tracks = ReadTrackFigures(stop, session.figures);
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].format, "H264");
  EXPECT_EQ(tracks[0].packets, 0u);
  EXPECT_EQ(tracks[1].clockRate, 90000);
  EXPECT_EQ(tracks[1].packets, 250u);
  EXPECT_EQ(tracks[1].unitsDelivered, 249u);
  EXPECT_EQ(tracks[1].unitsDropped, 1u);
  EXPECT_EQ(FormatProgress(2000000, 4.0, 0, "video H264 + audio MPA"), "2.00 MB  4.0 s  4.00 Mbit/s  video H264 + audio MPA");
}

// ---------------------------------------------------------------------------------------------
// The cause of a failure, from the plug-in's log lines

LogLine Line(int level, const std::string &message)
{
  return LogLine{"{00000000-0000-0000-0000-000000000001}", level, message};
}

const std::string kEngine = "Velmora_Protocol_Rtsp: instance 'Main': Initialize(): ";

struct CauseCase
{
  const char *name;
  std::vector<LogLine> lines;
  const char *cause;
};

// Failing rows show their name.
void PrintTo(const CauseCase &row, std::ostream *out)
{
  *out << row.name;
}

const CauseCase kCauseCases[] = {
  {"connection_refused",
   {Line(kLogInfo, "Velmora_Protocol_Rtsp: StartReceivingData(): Start"),
    Line(kLogError, kEngine + "error while sending RTSP OPTIONS: Couldn't connect to server"),
    Line(kLogInfo, "Velmora_Protocol_Rtsp: StartReceivingData(): End, Fail")},
   "connection refused by 127.0.0.1:8554"},
  {"connection_refused_newer_libcurl_words",
   {Line(kLogError, kEngine + "error while sending RTSP OPTIONS: Could not connect to server")},
   "connection refused by 127.0.0.1:8554"},
  {"unknown_path",
   {Line(kLogError, kEngine + "RTSP DESCRIBE response status code not success: 404 (Not Found)"),
    Line(kLogError, kEngine + "error while sending RTSP DESCRIBE: Failure when receiving data from the peer")},
   "server answered 404 Not Found to DESCRIBE"},
  {"every_transport_refused",
   {Line(kLogVerbose, kEngine + "trying to negotiate TCP transport on same connection"),
    Line(kLogError, kEngine + "RTSP SETUP response status code not success: 461 (Unsupported transport)"),
    Line(kLogError, kEngine + "error while sending same connection TCP RTSP SETUP: Failure when receiving data"),
    Line(kLogError, kEngine + "RTSP SETUP response status code not success: 461 (Unsupported transport)"),
    Line(kLogError, kEngine + "multicast transport not implemented"),
    Line(kLogError, kEngine + "can't negotiate any transport")},
   "server refused every transport (461 Unsupported transport)"},
  {"transport_answers_unusable",
   {Line(kLogError, kEngine + "no UDP transport header"), Line(kLogError, kEngine + "bad or not implemented transport"),
    Line(kLogError, kEngine + "can't negotiate any transport")},
   "server refused every transport"},
  {"no_track_can_be_set_up",
   {Line(kLogError, kEngine + "multicast transport not implemented"),
    Line(kLogError, kEngine + "can't negotiate any transport")},
   "no usable track: the session description offers no track that can be set up"},
  {"no_track_to_play", {Line(kLogError, kEngine + "no RTSP track to play")}, "no usable track to play"},
  {"unsupported_scheme",
   {Line(kLogInfo, "Velmora_Protocol_Rtsp: ParseUrl(): unsupported protocol 'http'")},
   "unsupported URL scheme 'http' (rtsp:// URLs only)"},
  {"not_a_url",
   {Line(kLogError, "Velmora_Protocol_Rtsp: ParseUrl(): InternetCrackUrl() error: 12006")},
   "not a complete URL"},
  {"no_answer_in_time",
   {Line(kLogError, kEngine + "error while sending RTSP OPTIONS: Timeout was reached"),
    Line(kLogError, kEngine + "error while sending RTSP OPTIONS: 0xFFFFFFFF")},
   "no answer from 127.0.0.1:8554 in time (OPTIONS)"},
  {"host_not_resolved",
   {Line(kLogError, kEngine + "error while sending RTSP OPTIONS: Couldn't resolve host name")},
   "cannot resolve the host name '127.0.0.1'"},
  {"content_type",
   {Line(kLogError, kEngine + "content type header 'text/html' not allowed, required: 'application/sdp'")},
   "server's DESCRIBE answer is not a session description (content type 'text/html')"},
  {"missing_methods",
   {Line(kLogError,
         kEngine + "not all required methods (DESCRIBE, SETUP, PLAY and TEARDOWN) defined in PUBLIC RTSP OPTIONS "
                   "response header")},
   "server does not offer all of DESCRIBE, SETUP, PLAY and TEARDOWN"},
  {"session_changed",
   {Line(kLogError, kEngine + "no session ID or bad session ID for RTSP PLAY request")},
   "server's answer to PLAY names no session or another one"},
  {"wrong_cseq",
   {Line(kLogError, kEngine + "request (2) and response (9) sequence numbers not equal"),
    Line(kLogError, kEngine + "error while sending RTSP DESCRIBE: CSeq missing or not the request's")},
   "server's answer to DESCRIBE carries CSeq 9, not 2"},
  {"no_cseq",
   {Line(kLogError, kEngine + "not specified response sequence number"),
    Line(kLogError, kEngine + "error while sending RTSP SETUP: CSeq missing or not the request's")},
   "server's answer to SETUP has no CSeq"},
  {"unparsable_without_cseq",
   {Line(kLogWarning, "Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): RTSP response:\nRTSP/1.0 200 OK\nPublic: PLAY"),
    Line(kLogError, kEngine + "error while sending RTSP OPTIONS: Failure when receiving data from the peer"),
    Line(kLogError, kEngine + "error while sending RTSP OPTIONS: 0x8007000D")},
   "server's answer to OPTIONS has no CSeq"},
  {"unparsable_without_reason",
   {Line(kLogWarning, "Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): RTSP response:\nRTSP/1.0 200\nCSeq: 1"),
    Line(kLogError, kEngine + "error while sending RTSP OPTIONS: 0x8007000D")},
   "server's answer to OPTIONS is not a valid RTSP answer (status line without a reason phrase)"},
  {"unreadable_description",
   {Line(kLogError, kEngine + "session description cannot be parsed"),
    Line(kLogError, kEngine + "error while sending RTSP DESCRIBE: the server's answer is not acceptable")},
   "server's session description cannot be read"},
  {"refused_answer_in_own_words",
   {Line(kLogError, kEngine + "error while sending RTSP PLAY: the server's answer is not acceptable")},
   "server's answer to PLAY is not acceptable"},
  {"server_text_after_the_first_line_is_not_read",
   {Line(kLogWarning, "Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): RTSP response outside of an exchange "
                      "dropped:\nRTSP/1.0 200 Couldn't connect to server")},
   ""},
  {"neither_rtsp_nor_media",
   {Line(kLogError, "Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): not interleaved packet and also not RTSP "
                    "response")},
   "server sent bytes that are neither an RTSP answer nor media"},
  {"udp_media", {Line(kLogError, "Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): error while receiving data: "
                                 "0x80004005")},
   "receiving the UDP media failed (0x80004005)"},
  {"server_text_in_verbose_lines_is_not_read",
   {Line(kLogVerbose, kEngine + "RTSP response:\nRTSP/1.0 200 OK\nX: Couldn't connect to server")}, ""},
  {"other_error_is_shown_plainly",
   {Line(kLogInfo, "Velmora_Protocol_Rtsp: ReceiveData(): Start"),
    Line(kLogError, "Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): something unforeseen")},
   "the plug-in reported: something unforeseen"},
  {"nothing_telling", {Line(kLogInfo, "Velmora_Protocol_Rtsp: StartReceivingData(): End, Fail")}, ""},
  {"authentication_failed",
   {Line(kLogVerbose, kEngine + "RTSP DESCRIBE answered 401 Unauthorized, sending it again with Digest credentials"),
    Line(kLogError, kEngine + "authentication failed (Digest): server answered 401 Unauthorized to RTSP DESCRIBE"),
    Line(kLogError, kEngine + "error while sending RTSP DESCRIBE: Failure when receiving data from the peer")},
   "authentication failed (Digest): server answered 401 Unauthorized to DESCRIBE"},
  {"no_credentials",
   {Line(kLogError, kEngine + "server asks for credentials (Digest): the URL has none, RTSP DESCRIBE answered 401 Unauthorized"),
    Line(kLogError, kEngine + "error while sending RTSP DESCRIBE: Failure when receiving data from the peer")},
   "server asks for credentials (Digest): the URL has none (401 Unauthorized to DESCRIBE)"},
  {"unsupported_authentication",
   {Line(kLogError, kEngine + "server asks for an authentication scheme the client does not support (NTLM, Negotiate): RTSP "
                              "OPTIONS answered 401 Unauthorized")},
   "server asks for an authentication scheme the client does not support (NTLM, Negotiate): 401 Unauthorized to OPTIONS"},
  {"redirect_loop",
   {Line(kLogInfo, kEngine + "302 Found to DESCRIBE: redirected to 'rtsp://cam/b' (hop 1 of at most 5)"),
    Line(kLogError, kEngine + "redirect loop: Location 'rtsp://cam/a' was visited before (302 Found to DESCRIBE)")},
   "redirect loop: Location 'rtsp://cam/a' was visited before (302 Found to DESCRIBE)"},
  {"too_many_redirects",
   {Line(kLogError, kEngine + "too many redirects (more than 5), last Location 'rtsp://cam/6' (301 Moved Permanently to OPTIONS)")},
   "too many redirects (more than 5), last Location 'rtsp://cam/6' (301 Moved Permanently to OPTIONS)"},
  // An OPTIONS answer without Public is no failure: what went wrong later is the cause.
  {"no_public_is_no_cause",
   {Line(kLogWarning, kEngine + "no PUBLIC RTSP OPTIONS response header, going on without knowing the server's methods"),
    Line(kLogError, kEngine + "error while sending RTSP DESCRIBE: Timeout was reached")},
   "no answer from 127.0.0.1:8554 in time (DESCRIBE)"},
};

class FailureCause : public ::testing::TestWithParam<CauseCase>
{
};

TEST_P(FailureCause, NamesTheCauseInOneLine)
{
  EXPECT_EQ(DescribeFailure(GetParam().lines, "127.0.0.1:8554"), GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(, FailureCause, ::testing::ValuesIn(kCauseCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Only what no further attempt can change ends the attempts at once.
TEST(FailureCausePermanence, CredentialsRedirectsAndRefusalsAreFinalTimeOutsAndServerTroubleAreNot)
{
  const std::map<std::string, bool> cases = {
    {"authentication failed (Digest): server answered 401 Unauthorized to DESCRIBE", true},
    {"server asks for credentials (Basic): the URL has none (401 Unauthorized to DESCRIBE)", true},
    {"server asks for an authentication scheme the client does not support (NTLM): 401 Unauthorized to DESCRIBE", true},
    {"redirect loop: Location 'rtsp://cam/a' was visited before (302 Found to DESCRIBE)", true},
    {"too many redirects (more than 5), last Location 'rtsp://cam/6' (302 Found to DESCRIBE)", true},
    {"server answered 401 Unauthorized to DESCRIBE", true},
    {"server answered 403 Forbidden to DESCRIBE", true},
    {"server answered 404 Not Found to PLAY", true},
    {"server answered 404 to PLAY", true},
    {"server refused every transport (461 Unsupported Transport)", true},
    {"server answered 503 Service Unavailable to DESCRIBE", false},
    {"server answered 500 Internal Server Error to SETUP", false},
    {"server answered 4040 Odd to PLAY", false},
    {"server refused every transport (400 Bad Request)", false},
    {"no answer from 127.0.0.1:8554 in time (OPTIONS)", false},
    {"connection refused by 127.0.0.1:8554", false},
    {"connection to 127.0.0.1:8554 lost during DESCRIBE", false},
    {"", false},
  };
  for (const auto &[cause, permanent] : cases)
    EXPECT_EQ(IsPermanentFailure(cause), permanent) << cause;
}

TEST(FailureCauseServer, TakesHostAndPortFromTheUrl)
{
  const std::map<std::string, std::string> cases = {
    {"rtsp://127.0.0.1:8554/test", "127.0.0.1:8554"}, {"rtsp://camera/live", "camera:554"},
    {"rtsp://u:p@cam:1/x?y", "cam:1"},               {"rtsp://[::1]:9/x", "[::1]:9"},
    {"rtsp://[::1]/x", "[::1]:554"},                 {"rtsp://host:/x", "host:554"},
  };
  for (const auto &[url, server] : cases)
    EXPECT_EQ(ServerOfUrl(url), server) << url;
}

// ---------------------------------------------------------------------------------------------
// Reading the log

std::string Utf16(const std::string &text)
{
  std::string out;
  for (const wchar_t c : Utf8ToWideString(text.c_str()))
    AppendUtf16Le(out, c);
  return out;
}

const char *const kOurs = "{72E6D408-DCD5-4B7E-A082-FAB0FE7E9F22}";
const char *const kTheirs = "{11111111-2222-3333-4444-555555555555}";

std::string LogText(const char *instance, const char *level, const std::string &message)
{
  return "22-12-2026 03:11:23.104 [4432] [" + std::string(instance) + "] " + level + " " + message + "\r\n";
}

TEST(PluginLogLine, SplitsInstanceLevelAndMessage)
{
  LogLine line;
  ASSERT_TRUE(ParseLogLine("22-12-2026 03:11:23.104 [ 1a4] [" + std::string(kOurs) +
                             "] [Error]   Velmora_Protocol_Rtsp: ParseUrl(): x: y",
                           line));
  EXPECT_EQ(line.instance, kOurs);
  EXPECT_EQ(line.level, kLogError);
  EXPECT_EQ(line.message, "Velmora_Protocol_Rtsp: ParseUrl(): x: y");
  EXPECT_FALSE(ParseLogLine("RTSP/1.0 200 OK", line));
}

TEST(PluginLogTail, ReadsOnlyThisInstancesNewLinesAcrossARotation)
{
  TemporaryFolder folder;
  const std::string log = folder.Path() + "/Velmora.log";
  const std::string backup = folder.Path() + "/Velmora.bak";
  std::ofstream(log, std::ios::binary) << Utf16(LogText(kOurs, "[Info]   ", "before the mark"));
  PluginLogTail tail(log, backup);
  std::ofstream(log, std::ios::binary | std::ios::app)
    << Utf16(LogText(kTheirs, "[Error]  ", "another instance")) +
         Utf16(LogText(kOurs, "[Verbose]", "RTSP response:\r\nRTSP/1.0 200 OK\r\nCSeq: 1")) +
         Utf16(LogText(kOurs, "[Error]  ", "caf\xc3\xa9 \xf0\x9f\x8e\xa5"));

  std::vector<LogLine> lines = tail.ReadSinceMark(kOurs);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, kLogVerbose);
  EXPECT_EQ(lines[0].message, "RTSP response:\nRTSP/1.0 200 OK\nCSeq: 1");
  EXPECT_EQ(lines[1].message, "caf\xc3\xa9 \xf0\x9f\x8e\xa5");

  // The logger moves a full log to the backup name and starts a new file.
  tail.Mark();
  std::ofstream(log, std::ios::binary | std::ios::app) << Utf16(LogText(kOurs, "[Info]   ", "still old file"));
  std::rename(log.c_str(), backup.c_str());
  std::ofstream(log, std::ios::binary) << Utf16(LogText(kOurs, "[Info]   ", "new file"));
  lines = tail.ReadSinceMark(kOurs);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "still old file");
  EXPECT_EQ(lines[1].message, "new file");
}
} // namespace

// The pause between pulls aims at pulls of the target size: it grows while pulls bring less and
// shrinks when they bring more, doubles while nothing arrives, and stays within its bounds.
TEST(VelmoraReceivePullPause, AimsAtTheTargetPullAndDoublesWhileIdle)
{
  constexpr uint64_t target = PullPause::kTargetPull;
  struct Step
  {
    uint64_t arrived;
    long pause;
  };
  const Step steps[] = {
      {0, 40},           // the first pause, whatever the first pull brought
      {target / 2, 80},  // half the target: twice as long
      {target, 80},      // on target: the same
      {target / 8, 100}, // a slow stream: the longest pause
      {0, 100},          // nothing: doubled, at most the longest
      {target * 4, 25},  // a burst: shorter
      {target * 100, 1}, // a fast stream: the shortest
      {target, 1},       // and it stays fast while pulls are on target
      {target / 4, 4},   // slowing down again: the pause grows from the shortest
      {target - 1, 5},   // rounded up, so that it can grow from 1 ms at all
      {0, 10},
      {0, 20},
  };
  PullPause pause;
  for (const Step &step : steps)
  {
    SCOPED_TRACE(step.arrived);
    EXPECT_EQ(step.pause, static_cast<long>(pause.Next(step.arrived).count()));
  }
}
