// Keeping a playing session alive, against the scripted server: keep-alive requests go out at the
// interval the session timeout asks for, with the right method, Session header and CSeq, while the
// media goes on byte for byte; an answer that is missing or an error never ends the session, and a
// keep-alive never takes the place of the caller's TEARDOWN.

#include "SessionTestSupport.h"

#include "rtsp/RtspGetParameterRequest.h"
#include "session/RtspKeepAlive.h"

using namespace sessiontest;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

namespace
{
using Clock = std::chrono::steady_clock;

constexpr const char *kTimedSession = "12345678;timeout=4";

long long MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// OPTIONS (listing GET_PARAMETER or not), DESCRIBE, an interleaved SETUP and PLAY whose Session
// header names the session timeout.
void ScriptTimedSession(ScriptedRtspServer &server, bool listGetParameter, const std::string &session = kTimedSession)
{
  const std::string methods = listGetParameter ? "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER, SET_PARAMETER"
                                               : "OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY";
  testsupport::ExpectAndAnswer(server, "OPTIONS", ScriptedRtspServer::Ok("Public: " + methods + "\r\n"));
  testsupport::ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1", session));
  testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer(session));
}

// Sends the frames of the run spread over `milliseconds`, answering what the client sends in the
// meantime as the server does after its script. When fewer than `keepAlives` requests have come
// by then (a loaded machine), it goes on answering, with an RTCP report every 100 ms in place of
// media, until they have come or 30 s have passed.
ScriptedRtspServer::Step StreamWhileAnswering(const PacketRun &run, unsigned milliseconds, size_t keepAlives = 0)
{
  return [run, milliseconds, keepAlives](ScriptedConnection &connection) {
    const Clock::time_point start = Clock::now();
    size_t requests = 0;
    const auto answerUntil = [&connection, &requests](Clock::time_point due) {
      while (Clock::now() < due)
      {
        ScriptedRequest request;
        if (connection.ReadRequest(request, 5))
        {
          requests += request.IsResponse() ? 0 : 1;
          connection.AnswerAsIdle(request);
        }
        if (connection.Stopping())
          return false;
      }
      return true;
    };
    for (size_t i = 0; i < run.packets.size(); i++)
    {
      if (!connection.SendFrame(0, run.packets[i]))
        return false;
      if (!answerUntil(start + std::chrono::milliseconds(milliseconds * (i + 1) / run.packets.size())))
        return false;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (requests < keepAlives && Clock::now() < deadline)
    {
      if (!connection.SendFrame(1, ScriptedRtspServer::RtcpReceiverReport(0x55667788u)))
        return false;
      if (!answerUntil(Clock::now() + std::chrono::milliseconds(100)))
        return false;
    }
    return true;
  };
}

// The requests the client sent after PLAY and before TEARDOWN.
std::vector<ScriptedRequest> KeepAlives(const ScriptedRtspServer &server)
{
  std::vector<ScriptedRequest> found;
  bool playing = false;
  for (const ScriptedRequest &request : server.Requests())
  {
    if (request.IsResponse())
      continue;
    if (request.method == "TEARDOWN")
      break;
    if (playing)
      found.push_back(request);
    playing = playing || request.method == "PLAY";
  }
  return found;
}

ScriptedRequest RequestOf(const ScriptedRtspServer &server, const std::string &method)
{
  for (const ScriptedRequest &request : server.Requests())
    if (request.method == method)
      return request;
  return ScriptedRequest();
}

// A keep-alive goes to the session's control URL and names the client, as every request does.
std::string KeepAliveText(const std::string &method, const std::string &url, unsigned cseq, const std::string &userAgent)
{
  return method + " " + url + " RTSP/1.0\r\nUser-Agent: " + userAgent + "\r\nSession: 12345678\r\nCseq: " +
         std::to_string(cseq) + "\r\n\r\n";
}

std::string Answer(unsigned status, const std::string &reason)
{
  return ScriptedRtspServer::Response(status, reason, "Session: " + std::string(kTimedSession) + "\r\n");
}
} // namespace

// ----- the interval -----

struct IntervalCase
{
  const char *name;
  unsigned timeoutSeconds;
  unsigned intervalMs;
};

class KeepAliveInterval : public ::testing::TestWithParam<IntervalCase>
{
};

TEST_P(KeepAliveInterval, FollowsTheSessionTimeout)
{
  EXPECT_EQ(GetAutomaticKeepAliveInterval(GetParam().timeoutSeconds), GetParam().intervalMs);
}

const IntervalCase kIntervalCases[] = {
    {"default_sixty", 60, 55000}, {"twenty_is_long", 20, 15000}, {"nineteen_is_short", 19, 9500}, {"four", 4, 2000},
    {"three", 3, 1500},          {"one_at_least_a_second", 1, 1000}, {"zero_at_least_a_second", 0, 1000},
    {"very_long", 4000000, 2147483647},
};

INSTANTIATE_TEST_SUITE_P(, KeepAliveInterval, ::testing::ValuesIn(kIntervalCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(KeepAliveSchedule, FollowsALaterSessionTimeoutOnlyWhenAutomatic)
{
  for (const bool automatic : {true, false})
  {
    CRtspKeepAlive keepAlive;
    keepAlive.Start(new CRtspGetParameterRequest(), 55000, automatic, 1000);
    keepAlive.SetSessionTimeout(4);
    EXPECT_EQ(keepAlive.GetInterval(), automatic ? 2000u : 55000u);
    EXPECT_EQ(keepAlive.IsDue(3000), automatic);
  }
}

TEST(KeepAliveSchedule, RecognisesOnlyAwaitedAnswersAndReportsEachMissingOneOnce)
{
  CRtspKeepAlive keepAlive;
  CRtspGetParameterRequest *pattern = new CRtspGetParameterRequest();
  pattern->SetUri(L"rtsp://a/b");
  pattern->SetTimeout(20000);
  keepAlive.Start(pattern, 2000, true, 0xFFFFF000u); // the tick count wraps in between
  ASSERT_FALSE(keepAlive.IsDue(0xFFFFF000u + 1999));
  ASSERT_TRUE(keepAlive.IsDue(0xFFFFF000u + 2000));
  std::unique_ptr<CRtspRequest> first(keepAlive.CreateNext(7, 0xFFFFF000u + 2000));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetSequenceNumber(), 7u);
  EXPECT_STREQ(first->GetMethod(), L"GET_PARAMETER");
  std::unique_ptr<CRtspRequest> second(keepAlive.CreateNext(9, 0xFFFFF000u + 4000));

  CRtspKeepAlive::SentRequest sent;
  EXPECT_FALSE(keepAlive.TakeAnswer(8, sent)); // the caller's request in between
  EXPECT_FALSE(keepAlive.TakeOverdue(0xFFFFF000u + 4000, sent));
  ASSERT_TRUE(keepAlive.TakeOverdue(0xFFFFF000u + 4001, sent));
  EXPECT_EQ(sent.sequenceNumber, 7u);
  EXPECT_FALSE(keepAlive.TakeOverdue(0xFFFFF000u + 5000, sent));
  ASSERT_TRUE(keepAlive.TakeAnswer(7, sent));
  EXPECT_TRUE(sent.reportedLate);
  EXPECT_TRUE(sent.getParameter);
  EXPECT_FALSE(keepAlive.TakeAnswer(7, sent));
  ASSERT_TRUE(keepAlive.TakeAnswer(9, sent));
  EXPECT_FALSE(sent.reportedLate);

  ASSERT_TRUE(keepAlive.UseOptions(0xFFFFF000u + 4500));
  EXPECT_TRUE(keepAlive.IsDue(0xFFFFF000u + 4500));
  std::unique_ptr<CRtspRequest> third(keepAlive.CreateNext(10, 0xFFFFF000u + 4500));
  ASSERT_NE(third, nullptr);
  EXPECT_STREQ(third->GetMethod(), L"OPTIONS");
  EXPECT_STREQ(third->GetUri(), L"rtsp://a/b");
  EXPECT_EQ(third->GetTimeout(), 20000u);
}

// ----- on the wire -----

struct KeepAliveCase
{
  const char *name;
  bool listGetParameter;
  bool refuseGetParameter;          // GET_PARAMETER is answered "405 Method Not Allowed"
  int configuredInterval;           // the engine's keep-alive interval setting
  std::vector<std::string> methods; // the keep-alive requests expected, in order (the media goes on until they came)
  std::vector<long long> gaps;      // milliseconds from PLAY to the first, and between the following ones
};

class RtspKeepAlive : public ::testing::TestWithParam<KeepAliveCase>
{
};

TEST_P(RtspKeepAlive, GoesOutInTimeWhileTheMediaGoesOn)
{
  const KeepAliveCase &testCase = GetParam();
  const PacketRun run = MakePacketRun(std::vector<size_t>(46, 1316), 3);
  ScriptedRtspServer server;
  ScriptTimedSession(server, testCase.listGetParameter);
  server.SetIdleAnswer([&testCase](const ScriptedRequest &request) {
    if (request.method == "GET_PARAMETER" && testCase.refuseGetParameter)
      return Answer(405, "Method Not Allowed");
    return Answer(200, "OK");
  });
  server.Do(StreamWhileAnswering(run, 4600, testCase.methods.size()));
  server.Start();
  EngineHarness harness;
  harness.Engine().SetKeepAliveInterval(testCase.configuredInterval);

  const std::wstring agent = harness.Engine().GetUserAgent();
  const std::string userAgent(agent.begin(), agent.end());

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(harness.CollectTrackBytes(run.payload.size()), run.payload);
  ASSERT_TRUE(server.WaitScriptDone());
  harness.DestroyEngine();

  const std::vector<ScriptedRequest> keepAlives = KeepAlives(server);
  ASSERT_GE(keepAlives.size(), testCase.methods.size());
  ASSERT_LE(keepAlives.size(), testCase.methods.size() + 1); // one more may just have made it
  Clock::time_point previous = RequestOf(server, "PLAY").received;
  unsigned cseq = RequestOf(server, "PLAY").cseq;
  std::vector<long long> gaps;
  for (size_t i = 0; i < testCase.methods.size(); i++)
  {
    SCOPED_TRACE("keep-alive " + std::to_string(i));
    EXPECT_EQ(keepAlives[i].text, KeepAliveText(testCase.methods[i], server.Url() + "/", ++cseq, userAgent));
    gaps.push_back(MillisecondsBetween(previous, keepAlives[i].received));
    previous = keepAlives[i].received;
  }
  testsupport::ExpectGaps(gaps, testCase.gaps);
  // The caller's TEARDOWN takes the next number after the keep-alives.
  EXPECT_EQ(RequestOf(server, "TEARDOWN").cseq, keepAlives.back().cseq + 1);
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
  EXPECT_EQ(harness.LogContains(L"[Warning]"), testCase.refuseGetParameter);
  if (testCase.refuseGetParameter)
  {
    EXPECT_EQ(harness.LogCount(L"keep-alive RTSP GET_PARAMETER response status code not success: 405 (Method Not Allowed)"), 1u);
    EXPECT_EQ(harness.LogCount(L"keep-alive goes on with RTSP OPTIONS"), 1u);
  }
}

const KeepAliveCase kKeepAliveCases[] = {
    {"get_parameter_listed", true, false, 0, {"GET_PARAMETER", "GET_PARAMETER"}, {2000, 2000}},
    {"get_parameter_not_listed", false, false, 0, {"OPTIONS", "OPTIONS"}, {2000, 2000}},
    {"get_parameter_refused_then_options", true, true, 0, {"GET_PARAMETER", "OPTIONS", "OPTIONS"}, {2000, 0, 2000}},
    {"configured_interval", true, false, 700, {"GET_PARAMETER", "GET_PARAMETER", "GET_PARAMETER", "GET_PARAMETER", "GET_PARAMETER"},
     {700, 700, 700, 700, 700}},
};

INSTANTIATE_TEST_SUITE_P(, RtspKeepAlive, ::testing::ValuesIn(kKeepAliveCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtspKeepAliveOff, NegativeIntervalSendsNone)
{
  const PacketRun run = MakePacketRun(std::vector<size_t>(30, 1316), 5);
  ScriptedRtspServer server;
  ScriptTimedSession(server, true, "12345678;timeout=2");
  server.Do(StreamWhileAnswering(run, 3000));
  server.Start();
  EngineHarness harness;
  harness.Engine().SetKeepAliveInterval(-1);

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(harness.CollectTrackBytes(run.payload.size()), run.payload);
  ASSERT_TRUE(server.WaitScriptDone());
  harness.DestroyEngine();
  EXPECT_TRUE(KeepAlives(server).empty());
  EXPECT_EQ(RequestOf(server, "TEARDOWN").cseq, RequestOf(server, "PLAY").cseq + 1);
  EXPECT_TRUE(harness.LogContains(L"Initialize(): keep-alive turned off"));
}

// The server never answers the keep-alives; it answers the first one only when TEARDOWN comes,
// just before the TEARDOWN's own answer. The session goes on, each missing answer is a Warning,
// and the TEARDOWN exchange gets its own answer.
TEST(RtspKeepAliveAnswers, MissingAndLateAnswersAreWarningsAndTeardownGetsItsOwn)
{
  const PacketRun run = MakePacketRun(std::vector<size_t>(46, 1316), 9);
  ScriptedRtspServer server;
  ScriptTimedSession(server, true);
  std::atomic<unsigned> firstKeepAlive{0};
  server.SetIdleAnswer([&firstKeepAlive](const ScriptedRequest &request) {
    if (request.method == "GET_PARAMETER")
    {
      unsigned none = 0;
      firstKeepAlive.compare_exchange_strong(none, request.cseq);
      return std::string();
    }
    const std::string late = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(firstKeepAlive.load()) + "\r\nSession: 12345678\r\n\r\n";
    return late + ScriptedRtspServer::Ok("Session: 12345678\r\n");
  });
  server.Do(StreamWhileAnswering(run, 4600, 2));
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(harness.CollectTrackBytes(run.payload.size()), run.payload);
  ASSERT_TRUE(server.WaitScriptDone());
  EXPECT_NE(harness.Engine().GetCurlState(), CURL_STATE_RECEIVED);
  harness.DestroyEngine();

  ASSERT_GE(KeepAlives(server).size(), 2u);
  const unsigned first = firstKeepAlive.load();
  EXPECT_TRUE(harness.LogContains(L"no answer to keep-alive RTSP GET_PARAMETER request (CSeq " + std::to_wstring(first) + L") within 2000 ms"));
  EXPECT_TRUE(harness.LogContains(L"answer to keep-alive RTSP GET_PARAMETER request (CSeq " + std::to_wstring(first) + L") came late"));
  EXPECT_FALSE(harness.LogContains(L"error while sending RTSP TEARDOWN"));
  EXPECT_FALSE(harness.LogContains(L"RTSP response outside of an exchange dropped"));
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
}

TEST(RtspKeepAliveRequest, HasTheWireTextOfTheFamily)
{
  CRtspGetParameterRequest request;
  ASSERT_TRUE(request.SetUri(L"rtsp://host/s"));
  request.SetSequenceNumber(6);
  ASSERT_TRUE(request.SetSessionId(L"abc"));
  request.SetTimeout(1234);
  EXPECT_STREQ(request.GetRequest(), L"GET_PARAMETER rtsp://host/s RTSP/1.0\r\nSession: abc\r\nCseq: 6\r\n\r\n");
  std::unique_ptr<CRtspRequest> clone(request.Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_NE(dynamic_cast<CRtspGetParameterRequest *>(clone.get()), nullptr);
  EXPECT_STREQ(clone->GetRequest(), request.GetRequest());
  EXPECT_EQ(clone->GetTimeout(), 1234u);
}
