// The check of an exchange's answer on its own, without a socket: the answer is parsed from text
// and checked against a request with a known CSeq and the session identifier the engine holds.

#include "SessionTestSupport.h"

#include "rtsp/RtspOptionsRequest.h"
#include "rtsp/RtspResponse.h"

using namespace sessiontest;

namespace
{
constexpr unsigned kRequestSequence = 3;
}

struct AnswerCase
{
  const char *name;
  const wchar_t *heldSession; // the identifier the engine holds before; null for none
  std::string answer;         // empty: no answer was parsed
  int result;
  const wchar_t *storedSession; // the identifier the engine holds after; null for none
  const wchar_t *logLine;       // a line the check must log; null for none
};

class RtspAnswerCheck : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(RtspAnswerCheck, ChecksSessionSequenceAndStatus)
{
  const AnswerCase &check = GetParam();
  EngineHarness harness;
  harness.Engine().SetSessionIdForTest(check.heldSession);
  CRtspOptionsRequest request;
  request.SetSequenceNumber(kRequestSequence);
  CRtspResponse response;
  if (!check.answer.empty())
  {
    ASSERT_GT(response.Parse(reinterpret_cast<const unsigned char *>(check.answer.data()), static_cast<unsigned>(check.answer.size())), 0)
        << "the answer of the case must parse";
  }

  EXPECT_EQ(check.result, harness.Engine().CheckAnswer(&request, &response, L"OPTIONS", L"Initialize()"));
  const wchar_t *stored = harness.Engine().GetSessionId();
  if (check.storedSession == nullptr)
    EXPECT_EQ(nullptr, stored);
  else
    EXPECT_STREQ(check.storedSession, stored);
  if (check.logLine != nullptr)
    EXPECT_TRUE(harness.LogContains(check.logLine)) << "missing: " << std::string(check.logLine, check.logLine + wcslen(check.logLine));
  else
    EXPECT_FALSE(harness.LogContains(L"[Error]"));
}

const AnswerCase kAnswerCases[] = {
    {"success_without_session", nullptr, "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n", RTSP_RESULT_OK, nullptr, nullptr},
    {"first_session_is_stored", nullptr, "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12AB;timeout=30\r\n\r\n", RTSP_RESULT_OK, L"12AB",
     nullptr},
    {"held_session_is_repeated", L"12AB", "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12AB\r\n\r\n", RTSP_RESULT_OK, L"12AB", nullptr},
    {"other_session", L"12AB", "RTSP/1.0 200 OK\r\nCSeq: 3\r\nSession: 12ab\r\n\r\n", RTSP_RESULT_RECEIVE_ERROR, L"12AB",
     L"Initialize(): no session ID or bad session ID for RTSP OPTIONS request"},
    {"held_session_missing", L"12AB", "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n", RTSP_RESULT_RECEIVE_ERROR, L"12AB",
     L"Initialize(): no session ID or bad session ID for RTSP OPTIONS request"},
    {"sequence_differs", nullptr, "RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n", RTSP_RESULT_SEQUENCE_ERROR, nullptr,
     L"Initialize(): request (3) and response (4) sequence numbers not equal"},
    // The identifier is stored before the later checks run.
    {"session_stored_though_sequence_differs", nullptr, "RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: 77\r\n\r\n",
     RTSP_RESULT_SEQUENCE_ERROR, L"77", L"request (3) and response (4) sequence numbers not equal"},
    {"failure_status", nullptr, "RTSP/1.0 454 Session Not Found\r\nCSeq: 3\r\n\r\n", RTSP_RESULT_RECEIVE_ERROR, nullptr,
     L"Initialize(): RTSP OPTIONS response status code not success: 454 (Session Not Found)"},
    // A failure status is the fault named, not the identifier such an answer lacks or changes.
    {"other_session_on_failure_status", L"12AB", "RTSP/1.0 500 Internal Server Error\r\nCSeq: 3\r\nSession: 99\r\n\r\n",
     RTSP_RESULT_RECEIVE_ERROR, L"12AB", L"Initialize(): RTSP OPTIONS response status code not success: 500 (Internal Server Error)"},
    {"no_session_on_failure_status", L"12AB", "RTSP/1.0 454 Session Not Found\r\nCSeq: 3\r\n\r\n", RTSP_RESULT_RECEIVE_ERROR,
     L"12AB", L"Initialize(): RTSP OPTIONS response status code not success: 454 (Session Not Found)"},
    {"no_answer", nullptr, "", RTSP_RESULT_RECEIVE_ERROR, nullptr, L"Initialize(): no response for RTSP OPTIONS request"},
};

INSTANTIATE_TEST_SUITE_P(, RtspAnswerCheck, ::testing::ValuesIn(kAnswerCases), [](const auto &info) { return std::string(info.param.name); });
