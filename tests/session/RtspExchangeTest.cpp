// The request exchange on a connection the test opened: the caller posts a request, the worker
// sends it and posts the outcome, the caller checks CSeq, session identifier and status.

#include "SessionTestSupport.h"

#include "rtsp/RtspOptionsRequest.h"
#include "rtsp/RtspPlayRequest.h"
#include "rtsp/RtspSetupRequest.h"

using namespace sessiontest;
using testsupport::ScriptedRtspServer;

namespace
{
// A request filled as the engine fills it: URI, timeout, the next CSeq.
template <typename TRequest> std::unique_ptr<TRequest> MakeRequest(TestableEngine &engine, const std::string &url)
{
  std::unique_ptr<TRequest> request(new TRequest());
  // The wide copy is a named local, so the pointer passed to SetUri stays valid for the whole
  // call.
  const std::wstring wide = Wide(url);
  request->SetUri(wide.c_str());
  request->SetTimeout(engine.GetReceiveDataTimeout());
  // The number is taken when the request is built, not when it is sent, so requests must be sent
  // in the order they are made. On a fresh engine the first one gets 1, the number the
  // cseq_differs row expects in its log line.
  request->SetSequenceNumber(engine.NextSequenceNumber());
  return request;
}
} // namespace

struct ExchangeCase
{
  const char *name;
  std::string answer; // "{cseq}" becomes the request's CSeq
  // Positions at which the answer is split before sending; empty sends it in one piece.
  std::vector<size_t> cuts;
  int result;
  const wchar_t *logLine; // a line the outcome must log; null for none
};

class RtspExchange : public ::testing::TestWithParam<ExchangeCase>
{
};

// Open only connects, without the OPTIONS to PLAY start, so the request made here is the first on
// the connection. The harness is declared after the server and is therefore destroyed first, while
// the server still exists.
TEST_P(RtspExchange, ChecksTheAnswer)
{
  const ExchangeCase &exchange = GetParam();
  ScriptedRtspServer server;
  server.ExpectMethod("OPTIONS").ReplyInPieces(exchange.answer, exchange.cuts, 60);
  server.Start();
  EngineHarness harness;
  ASSERT_TRUE(harness.Engine().Open(server.Url()));

  auto request = MakeRequest<CRtspOptionsRequest>(harness.Engine(), server.Url());
  // The last two arguments end up in the log text: "OPTIONS" names the request and "Initialize()"
  // is the prefix the expected lines begin with, though Initialize itself never runs here.
  EXPECT_EQ(harness.Engine().SendAndReceive(request.get(), L"OPTIONS", L"Initialize()"), exchange.result);
  if (exchange.logLine != nullptr)
  {
    EXPECT_TRUE(harness.LogContains(exchange.logLine)) << "missing: " << std::string(exchange.logLine, exchange.logLine + wcslen(exchange.logLine));
  }
  // Only successful rows must leave the log free of errors; a failing row is expected to log one.
  if (exchange.result == RTSP_RESULT_OK)
  {
    EXPECT_FALSE(harness.LogContains(L"[Error]"));
  }
}

// A literal CSeq such as 99 is sent unchanged and so differs from the request's 1. An answer with
// no CSeq at all does not reach that comparison: it is reported as a failed exchange, with a
// receive error instead of a sequence error.
const ExchangeCase kExchangeCases[] = {
    {"ok", ScriptedRtspServer::Ok(), {}, RTSP_RESULT_OK, nullptr},
    {"split_over_two_reads", ScriptedRtspServer::Ok("Public: OPTIONS\r\n"), {20}, RTSP_RESULT_OK, nullptr},
    {"split_in_many_pieces", ScriptedRtspServer::Ok("Public: OPTIONS\r\n"), {1, 5, 6, 17, 30, 44}, RTSP_RESULT_OK, nullptr},
    {"cseq_differs", "RTSP/1.0 200 OK\r\nCSeq: 99\r\n\r\n", {}, RTSP_RESULT_SEQUENCE_ERROR,
     L"Initialize(): request (1) and response (99) sequence numbers not equal"},
    {"not_found", ScriptedRtspServer::Response(404, "Not Found", ""), {}, RTSP_RESULT_RECEIVE_ERROR,
     L"Initialize(): RTSP OPTIONS response status code not success: 404 (Not Found)"},
    {"redirection_is_failure", ScriptedRtspServer::Response(301, "Moved Permanently", "Location: rtsp://elsewhere/\r\n"), {},
     RTSP_RESULT_RECEIVE_ERROR, L"RTSP OPTIONS response status code not success: 301 (Moved Permanently)"},
    // The reason phrase is optional.
    {"status_line_without_reason", "RTSP/1.0 200\r\nCSeq: {cseq}\r\n\r\n", {}, RTSP_RESULT_OK, nullptr},
    {"status_line_with_empty_reason", "RTSP/1.0 200 \r\nCSeq: {cseq}\r\n\r\n", {}, RTSP_RESULT_OK, nullptr},
    {"answer_without_cseq", "RTSP/1.0 200 OK\r\nServer: x\r\n\r\n", {}, RTSP_RESULT_RECEIVE_ERROR,
     L"Initialize(): error while sending RTSP OPTIONS: 0x8007000D"},
};

INSTANTIATE_TEST_SUITE_P(, RtspExchange, ::testing::ValuesIn(kExchangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtspExchangeRules, RequestWithoutCseqIsRefusedAndNotSent)
{
  ScriptedRtspServer server;
  server.Start();
  EngineHarness harness;
  ASSERT_TRUE(harness.Engine().Open(server.Url()));

  // Built by hand because MakeRequest would assign a sequence number.
  CRtspOptionsRequest request;
  request.SetUri(L"rtsp://127.0.0.1/test");
  EXPECT_EQ(harness.Engine().SendAndReceive(&request, L"OPTIONS", L"Initialize()"), RTSP_RESULT_SEQUENCE_ERROR);
  EXPECT_TRUE(harness.LogContains(L"Initialize(): not specified request sequence number"));
  // Gives a request sent by mistake time to reach the server; without the wait the empty list
  // could pass too early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(server.Requests().empty());
}

TEST(RtspExchangeRules, UnansweredRequestTimesOut)
{
  ScriptedRtspServer server;
  server.ExpectMethod("OPTIONS");
  // With idle answers on, the server could still answer the OPTIONS that the script leaves without
  // a reply.
  server.SetIdleAnswers(false);
  server.Start();
  EngineHarness harness;
  // Must come before MakeRequest, which copies the engine's timeout into the request.
  harness.Engine().SetReceiveDataTimeout(1000);
  ASSERT_TRUE(harness.Engine().Open(server.Url()));

  auto request = MakeRequest<CRtspOptionsRequest>(harness.Engine(), server.Url());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(harness.Engine().SendAndReceive(request.get(), L"OPTIONS", L"Initialize()"), RTSP_RESULT_TIMEOUT);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the wait really ran its full 1000 ms and did not end early on
  // another error; the upper bound only catches a hang, with room for slow builds.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, testsupport::HangBound(std::chrono::milliseconds(1000)));
  EXPECT_TRUE(harness.LogContains(L"Initialize(): error while sending RTSP OPTIONS: Timeout was reached"));
  EXPECT_TRUE(harness.LogContains(L"Initialize(): error while sending RTSP OPTIONS: 0xFFFFFFFF"));
}

TEST(RtspExchangeRules, SessionIdentifierOfTheFirstAnswerIsRequiredAfterwards)
{
  ScriptedRtspServer server;
  // The engine must keep only "abc": the part from the semicolon on is a parameter, not part of
  // the identifier.
  server.ExpectMethod("SETUP").Reply(testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1", "abc;timeout=30"));
  // The three PLAY answers carry no identifier, a wrong one and the right one, in the order of the
  // results expected below.
  server.ExpectMethod("PLAY").Reply(ScriptedRtspServer::Ok());
  server.ExpectMethod("PLAY").Reply(testsupport::PlayAnswer("abd"));
  server.ExpectMethod("PLAY").Reply(testsupport::PlayAnswer("abc"));
  server.Start();
  EngineHarness harness;
  ASSERT_TRUE(harness.Engine().Open(server.Url()));

  auto setup = MakeRequest<CRtspSetupRequest>(harness.Engine(), server.Url() + "/trackID=0");
  CRtspTransportRequestHeader *transport = setup->GetTransportRequestHeader();
  transport->SetTransportProtocol(L"RTP");
  transport->SetProfile(L"AVP");
  transport->SetLowerTransport(L"TCP");
  transport->SetFlags(0x3C);
  EXPECT_EQ(harness.Engine().SendAndReceive(setup.get(), L"SETUP", L"Initialize()"), RTSP_RESULT_OK);
  ASSERT_NE(harness.Engine().GetSessionId(), nullptr);
  EXPECT_STREQ(harness.Engine().GetSessionId(), L"abc");

  // The identifier is read from the engine again on each pass. The third PLAY succeeds only if the
  // two rejected answers neither replaced "abc" nor made the connection unusable.
  for (const int expected : {RTSP_RESULT_RECEIVE_ERROR, RTSP_RESULT_RECEIVE_ERROR, RTSP_RESULT_OK})
  {
    auto play = MakeRequest<CRtspPlayRequest>(harness.Engine(), server.Url());
    play->SetSessionId(harness.Engine().GetSessionId());
    EXPECT_EQ(harness.Engine().SendAndReceive(play.get(), L"PLAY", L"Initialize()"), expected);
  }
  EXPECT_EQ(harness.LogCount(L"Initialize(): no session ID or bad session ID for RTSP PLAY request"), 2u);
  EXPECT_TRUE(server.WaitScriptDone());
}
