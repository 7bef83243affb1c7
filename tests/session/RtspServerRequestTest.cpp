// Requests the server sends on the RTSP connection in the middle of the stream: each is read
// whole, answered at once with its CSeq (and Session), and the media around it arrives byte for
// byte; they never disturb an exchange of the client.

#include "SessionTestSupport.h"


using namespace sessiontest;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

namespace
{
// The head must end with the line break of its last header line, since Content-Length follows it
// directly and the blank line closes the head. The length is counted from the body itself:
// "jitter\r\n" gives 8.
std::string WithBody(const std::string &head, const std::string &body)
{
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Defined above the case table because initialization runs from top to bottom within a file, and
// the table's rows build their texts from this string.
const std::string kUrl = "rtsp://127.0.0.1/test";
const std::string kOptions = "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n";

// Keeps the zero bytes inside a literal, where building a string from a plain pointer would stop
// at the first one: "$\x00..." would shrink to "$". N counts the closing zero too, so one is taken
// off.
template <size_t N> std::string Bytes(const char (&literal)[N])
{
  return std::string(literal, N - 1);
}
} // namespace

// ----- answered mid-stream -----

struct MidStreamCase
{
  const char *name;
  std::string request;
  // Offsets into the whole request text; an empty list sends it in one piece.
  std::vector<size_t> cuts; // the request arrives in pieces cut here
  std::string answer;
  // Rows that leave this out get 0, which also means that no Warning is expected.
  size_t garbage = 0; // bytes before the request that are dropped
};

class RtspServerRequest : public ::testing::TestWithParam<MidStreamCase>
{
};

// The request goes out between two runs of frames, and the script reads the answer only after the
// second run. The client therefore has to find the end of the request by itself, with media
// following directly.
TEST_P(RtspServerRequest, IsAnsweredAndTheMediaGoesOn)
{
  const MidStreamCase &testCase = GetParam();
  const PacketRun before = MakePacketRun({1316, 1316, 500}, 11, 1);
  // The numbering goes on from the first run, whose three packets take 1 to 3.
  const PacketRun after = MakePacketRun({1316, 200, 1316}, 23, 4);
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do(SendFrames(before));
  server.Do([&testCase](ScriptedConnection &connection) { return connection.SendInPieces(testCase.request, testCase.cuts, 20); });
  server.Do(SendFrames(after)).ExpectText(testCase.answer);
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  // Only the payloads of both runs are expected, 3132 + 2832 = 5964 bytes. A request byte taken
  // for media, or a frame swallowed with the request, makes the comparison fail.
  std::vector<uint8_t> expected = before.payload;
  expected.insert(expected.end(), after.payload.begin(), after.payload.end());
  EXPECT_EQ(harness.CollectTrackBytes(expected.size()), expected);
  // The script ends with reading the answer, so this wait comes before the engine is destroyed and
  // the connection goes with it.
  EXPECT_TRUE(server.WaitScriptDone());
  harness.DestroyEngine();
  // The logged request has to begin behind the dropped bytes: with garbage 4, "zz\r\nOPTIONS *
  // ..." is looked up as "OPTIONS * RTSP/1.0".
  const std::string request = testCase.request.substr(testCase.garbage);
  const std::string firstLine = request.substr(0, request.find("\r\n"));
  EXPECT_TRUE(harness.LogContains(L"[Verbose] Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): RTSP request of the server:\n" + Wide(firstLine)));
  // Answering a request is no reason for a Warning, not even with 501; the single one allowed
  // belongs to the dropped bytes.
  EXPECT_EQ(harness.LogCount(L"[Warning]"), testCase.garbage > 0 ? 1u : 0u);
  if (testCase.garbage > 0)
  {
    EXPECT_TRUE(harness.LogContains(L"not interleaved packet and also not RTSP response, " + std::to_wstring(testCase.garbage) + L" bytes dropped"));
  }
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
}

// Session appears in an answer only where the request carried it, and ANNOUNCE is refused with 501
// but its body must still be consumed. One body begins with a complete frame (channel 0, length 2,
// "zz") followed by a response, so only Content-Length tells where it ends. The cuts of
// "in_pieces" fall inside the method name, between "RTSP" and "/1.0", inside the word "Session",
// and two bytes into the body.
const MidStreamCase kMidStreamCases[] = {
    {"options_star", "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n", {}, "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n"},
    {"get_parameter_ping", "GET_PARAMETER " + kUrl + " RTSP/1.0\r\nCSeq: 77\r\nSession: 12345678\r\n\r\n", {},
     "RTSP/1.0 200 OK\r\nCSeq: 77\r\nSession: 12345678\r\n\r\n"},
    {"get_parameter_with_body",
     WithBody("GET_PARAMETER " + kUrl + " RTSP/1.0\r\nCSeq: 78\r\nSession: 12345678\r\nContent-Type: text/parameters\r\n",
              "packets_received\r\njitter\r\n"),
     {}, "RTSP/1.0 200 OK\r\nCSeq: 78\r\nSession: 12345678\r\n\r\n"},
    {"set_parameter", WithBody("SET_PARAMETER " + kUrl + " RTSP/1.0\r\nCSeq: 5\r\nContent-Type: text/parameters\r\n", "barparam: barstuff\r\n"),
     {}, "RTSP/1.0 200 OK\r\nCSeq: 5\r\n\r\n"},
    {"announce_is_not_implemented",
     WithBody("ANNOUNCE " + kUrl + " RTSP/1.0\r\nCSeq: 9\r\nSession: 12345678\r\nContent-Type: application/sdp\r\n",
              testsupport::ScriptedSdp({"trackID=0"})),
     {}, "RTSP/1.0 501 Not Implemented\r\nCSeq: 9\r\nSession: 12345678\r\n\r\n"},
    {"body_that_looks_like_frames_and_responses",
     WithBody("SET_PARAMETER " + kUrl + " RTSP/1.0\r\nCSeq: 6\r\n", Bytes("$\x00\x00\x02zzRTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n")), {},
     "RTSP/1.0 200 OK\r\nCSeq: 6\r\n\r\n"},
    {"in_pieces", WithBody("GET_PARAMETER " + kUrl + " RTSP/1.0\r\nCSeq: 80\r\nSession: 12345678\r\n", "jitter\r\n"), {3, 40, 60, 98},
     "RTSP/1.0 200 OK\r\nCSeq: 80\r\nSession: 12345678\r\n\r\n"},
    {"after_dropped_garbage", "zz\r\nOPTIONS * RTSP/1.0\r\nCSeq: 4\r\n\r\n", {}, "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n", 4},
};

// The row's name becomes the last part of the test name, so it must be unique in the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, RtspServerRequest, ::testing::ValuesIn(kMidStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A request of the server between the client's TEARDOWN and its answer: answered, and the
// TEARDOWN exchange still gets its own answer.
TEST(RtspServerRequestDuringExchange, IsAnsweredAndTheExchangeCompletes)
{
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.ExpectMethod("TEARDOWN");
  server.Do([](ScriptedConnection &connection) {
    // Kept before anything else is read, so that the last answer carries the TEARDOWN's number and
    // not the 3 of the server's own request.
    const unsigned teardown = connection.LastRequest().cseq;
    testsupport::ScriptedRequest answer;
    // The client's answer is read with the same call as a request; only its raw text is compared.
    if (!connection.Send(kOptions) || !connection.ReadRequest(answer))
      return false;
    // A wrong answer is recorded without leaving the script, so the TEARDOWN is still answered and
    // the client is not left waiting.
    if (answer.text != "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n")
      connection.AddProblem("unexpected answer:\n" + answer.text);
    return connection.Send("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(teardown) + "\r\nSession: " + testsupport::kScriptedSession + "\r\n\r\n");
  });
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_TRUE(harness.Engine().StopReceivingData());
  EXPECT_TRUE(server.WaitScriptDone());
  EXPECT_FALSE(harness.LogContains(L"error while sending RTSP TEARDOWN"));
  EXPECT_FALSE(harness.LogContains(L"[Warning]"));
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
}

// Text that starts like a request or a response but whose following lines are no header lines
// is dropped at once; the frames behind it are not held up waiting for its end.
struct UnfinishedHeadCase
{
  const char *name;
  std::string text;
};

class RtspUnfinishedHead : public ::testing::TestWithParam<UnfinishedHeadCase>
{
};

TEST_P(RtspUnfinishedHead, DoesNotHoldUpTheFramesBehindIt)
{
  const PacketRun before = MakePacketRun({1316, 1316}, 41, 1);
  const PacketRun after = MakePacketRun({1316, 700, 1316}, 43, 3);
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  // The text goes out as raw bytes between the two runs, with no blank line to end it.
  server.Do(SendFrames(before)).SendBytes(std::vector<uint8_t>(GetParam().text.begin(), GetParam().text.end())).Do(SendFrames(after));
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  std::vector<uint8_t> expected = before.payload;
  expected.insert(expected.end(), after.payload.begin(), after.payload.end());
  EXPECT_EQ(harness.CollectTrackBytes(expected.size(), 2000), expected);
  EXPECT_TRUE(harness.LogContains(L"not interleaved packet and also not RTSP response"));
}

// Joins the copies with nothing between them, so the line must bring its own line break.
std::string Repeated(const std::string &line, size_t count)
{
  std::string text;
  for (size_t i = 0; i < count; i++)
    text += line;
  return text;
}

// No line after the first has the colon of a header line, and no blank line ever comes. A reader
// waiting for the end of the head would take in 2000 * 26 = 52000 or 2400 * 17 = 40800 bytes and
// then the frames behind them.
const UnfinishedHeadCase kUnfinishedHeads[] = {
    {"request_lines", Repeated("GET_PARAMETER * RTSP/1.0\r\n", 2000)},
    {"status_lines", Repeated("RTSP/1.0 200 OK\r\n", 2400)},
};

INSTANTIATE_TEST_SUITE_P(, RtspUnfinishedHead, ::testing::ValuesIn(kUnfinishedHeads),
                         [](const auto &info) { return std::string(info.param.name); });
