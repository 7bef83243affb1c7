/*
 * Checks how a whole RTSP response is read from a byte buffer that may still be growing. Parse
 * returns the number of bytes consumed, 0 for bytes that are no response, or a code for
 * incomplete, malformed or oversized input, and unless it succeeds the object reads as empty.
 * Tables cover single calls and answers captured from a server. The later tests call Parse
 * repeatedly on one object with a longer buffer each time, which shows what it may carry over
 * between calls. The last ones pin the limits on the header block and the session identifier.
 */
#include "RtspTestHelpers.h"

#include "support/TestSupport.h"
#include "rtsp/RtspPublicResponseHeader.h"
#include "rtsp/RtspSessionResponseHeader.h"
#include "rtsp/RtspTransportResponseHeader.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

using rtsptest::ContentOf;
using rtsptest::ParseExact;
using rtsptest::Text;

namespace
{
// The test replaces this with the size of the row's bytes, so it is never compared with a result
// of Parse. A row gives a number instead when some bytes must stay unconsumed.
constexpr int kWhole = -1; // the whole input is consumed
constexpr int kMoreData = RTSP_RESPONSE_MORE_DATA;
constexpr int kInvalid = RTSP_RESPONSE_INVALID_DATA;
constexpr int kTooLarge = RTSP_RESPONSE_TOO_LARGE;

struct ResponseCase
{
  const char *name;
  std::string bytes;
  int result; // consumed bytes, kWhole, 0, kMoreData or kInvalid
  // UINT_MAX marks a number that was not read, here and in the status code, since 0 could be taken
  // for a real value.
  unsigned sequenceNumber;
  unsigned statusCode;
  const wchar_t *reason;
  // "<null>" stands for a response without a content buffer, which is also what Content-Length: 0
  // gives.
  std::string content;
};

void PrintTo(const ResponseCase &row, std::ostream *out)
{
  *out << row.name;
}

// Must stay above kResponseCases: both are built at run time, in order of definition within this
// file, and the rows append to this string. It is 17 bytes long, which the literal byte counts
// below include.
const std::string kStatus = "RTSP/1.0 200 OK\r\n";

// "minimal" consumes 17 bytes of status line, 7 of "CSeq: 1" and 4 of line ends, 28 in all. With a
// body it is 17 + 9 + 19 + 2 + 4 = 51, and the three bytes after it are left for the next reader.
// Five bytes are too few to decide, so "$abcd" waits while the longer frame gives 0. That frame is
// built with an explicit length because it contains zero bytes, at which a plain literal would be
// cut off. The body bound is inclusive: 1048576 is waited for, 1048577 refused.
const ResponseCase kResponseCases[] = {
    // Complete responses.
    {"minimal", kStatus + "CSeq: 1\r\n\r\n", 28, 1, 200, L"OK", "<null>"},
    {"not_found", "RTSP/1.0 404 Not Found\r\nCSeq: 3\r\n\r\n", kWhole, 3, 404, L"Not Found", "<null>"},
    {"content_exact", kStatus + "CSeq: 2\r\nContent-Length: 4\r\n\r\nabcd", kWhole, 2, 200, L"OK", "abcd"},
    {"bytes_after_content_not_counted", kStatus + "CSeq: 2\r\nContent-Length: 4\r\n\r\nabcd$\x01\x02", 51, 2, 200,
     L"OK", "abcd"},
    {"bytes_after_empty_line_not_counted", kStatus + "CSeq: 1\r\n\r\nRTSP/1.0 200 OK\r\n", 28, 1, 200, L"OK", "<null>"},
    {"content_length_zero", kStatus + "CSeq: 1\r\nContent-Length: 0\r\n\r\n", kWhole, 1, 200, L"OK", "<null>"},
    {"lf_only", "RTSP/1.0 200 OK\nCSeq: 1\n\n", kWhole, 1, 200, L"OK", "<null>"},
    {"lf_cr", "RTSP/1.0 200 OK\n\rCSeq: 1\n\r\n\r", kWhole, 1, 200, L"OK", "<null>"},
    {"cr_cr_then_more_bytes", kStatus + "CSeq: 1\r\r$", 26, 1, 200, L"OK", "<null>"},
    {"cr_cr_lf", kStatus + "CSeq: 1\r\r\n", kWhole, 1, 200, L"OK", "<null>"},
    {"lf_lf_at_end", kStatus + "CSeq: 1\n\n", kWhole, 1, 200, L"OK", "<null>"},
    {"cseq_value_spaces", kStatus + "CSeq:  7 \r\n\r\n", kWhole, 7, 200, L"OK", "<null>"},
    {"cseq_lower_case", kStatus + "cseq: 7\r\n\r\n", kWhole, 7, 200, L"OK", "<null>"},
    {"cseq_as_this_client_writes_it", kStatus + "Cseq: 7\r\n\r\n", kWhole, 7, 200, L"OK", "<null>"},
    {"cseq_trailing_garbage", kStatus + "CSeq: 12abc\r\n\r\n", kWhole, 12, 200, L"OK", "<null>"},
    {"repeated_cseq_last_wins", kStatus + "CSeq: 1\r\nCSeq: 2\r\n\r\n", kWhole, 2, 200, L"OK", "<null>"},
    {"header_without_value_skipped", kStatus + "Foo:\r\nCSeq: 1\r\n\r\n", kWhole, 1, 200, L"OK", "<null>"},
    {"content_length_any_case", kStatus + "CSeq: 2\r\ncontent-length: 2\r\n\r\nab", kWhole, 2, 200, L"OK", "ab"},
    {"reason_with_spaces", "RTSP/1.0 461 Unsupported Transport\r\nCSeq: 4\r\n\r\n", kWhole, 4, 461,
     L"Unsupported Transport", "<null>"},
    {"reason_with_colon", "RTSP/1.0 200 OK: fine\r\nCSeq: 1\r\n\r\n", kWhole, 1, 200, L"OK: fine", "<null>"},
    {"content_with_line_ends", kStatus + "CSeq: 2\r\nContent-Length: 6\r\n\r\n\r\n\r\n\r\n", kWhole, 2, 200, L"OK",
     "\r\n\r\n\r\n"},

    // Not a response: the interleaved-data path takes these bytes.
    {"interleaved_frame", std::string("$\x00\x00\x04", 4) + "abcd", 0, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"http_response", "HTTP/1.0 200 OK\r\n\r\n", 0, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"lower_case_prefix", "rtsp/1.0 200 OK\r\n\r\n", 0, UINT_MAX, UINT_MAX, nullptr, "<null>"},

    // Not complete yet.
    {"five_bytes_of_prefix", "RTSP/", kMoreData, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"five_bytes_not_a_response", "$abcd", kMoreData, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"empty", "", kMoreData, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"status_line_unterminated", "RTSP/1.0 200 OK", kMoreData, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"no_empty_line", kStatus + "CSeq: 1\r\n", kMoreData, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"content_short", kStatus + "CSeq: 2\r\nContent-Length: 4\r\n\r\nabc", kMoreData, UINT_MAX, UINT_MAX, nullptr,
     "<null>"},
    // A body above the bound is refused at once, not waited for.
    {"huge_content_length", kStatus + "CSeq: 2\r\nContent-Length: 4000000000\r\n\r\n" + std::string(100, 'x'),
     kTooLarge, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"content_length_one_above_the_bound", kStatus + "CSeq: 2\r\nContent-Length: 1048577\r\n\r\n", kTooLarge, UINT_MAX,
     UINT_MAX, nullptr, "<null>"},
    {"content_length_at_the_bound_is_waited_for", kStatus + "CSeq: 2\r\nContent-Length: 1048576\r\n\r\nabc", kMoreData,
     UINT_MAX, UINT_MAX, nullptr, "<null>"},
    // The last byte is a CR that may be the first half of CR LF.
    {"cr_cr_at_end", kStatus + "CSeq: 1\r\r", kMoreData, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"empty_line_split_before_lf", kStatus + "CSeq: 2\r\nContent-Length: 2\r\n\r", kMoreData, UINT_MAX, UINT_MAX,
     nullptr, "<null>"},
    // Incomplete wins over malformed while the header block is open.
    {"missing_cseq_incomplete", kStatus + "Server: x\r\n", kMoreData, UINT_MAX, UINT_MAX, nullptr, "<null>"},

    // Malformed.
    {"missing_cseq", kStatus + "Server: x\r\n\r\n", kInvalid, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"cseq_not_a_number", kStatus + "CSeq: x\r\n\r\n", kInvalid, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"cseq_space_before_colon", kStatus + "CSeq : 7\r\n\r\n", kInvalid, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    // The reason phrase is optional: none, or an empty one, is an empty reason.
    {"no_reason", "RTSP/1.0 200\r\nCSeq: 1\r\n\r\n", kWhole, 1, 200, L"", "<null>"},
    {"empty_reason", "RTSP/1.0 200 \r\nCSeq: 1\r\n\r\n", kWhole, 1, 200, L"", "<null>"},
    {"no_reason_not_found", "RTSP/1.0 404\r\nCSeq: 4\r\n\r\n", kWhole, 4, 404, L"", "<null>"},
    {"no_space_after_version", "RTSP/1.0200 OK\r\nCSeq: 1\r\n\r\n", kInvalid, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"no_status_code", "RTSP/1.0 OK now\r\nCSeq: 1\r\n\r\n", kInvalid, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    {"no_version", "RTSP/ 200 OK\r\nCSeq: 1\r\n\r\n", kInvalid, UINT_MAX, UINT_MAX, nullptr, "<null>"},
    // A broken status line is refused at once, before the rest has arrived.
    {"bad_status_line_incomplete", "RTSP/1.0\r\nCSeq: 1\r\n", kInvalid, UINT_MAX, UINT_MAX, nullptr, "<null>"},
};

class RtspResponseParse : public ::testing::TestWithParam<ResponseCase>
{
};

// One call on a fresh object per row. The result is asserted first, because the field checks mean
// nothing if Parse ended differently.
TEST_P(RtspResponseParse, ReadsResult)
{
  const ResponseCase &c = GetParam();
  CRtspResponse response;
  const int expected = (c.result == kWhole) ? static_cast<int>(c.bytes.size()) : c.result;
  ASSERT_EQ(expected, ParseExact(response, c.bytes));
  EXPECT_EQ(c.sequenceNumber, response.GetSequenceNumber());
  EXPECT_EQ(c.statusCode, response.GetStatusCode());
  EXPECT_EQ(Text(c.reason), Text(response.GetStatusReason()));
  EXPECT_EQ(c.content, ContentOf(response));
  // Success is a positive byte count. A result of 0 takes the other branch together with the error
  // codes: in none of these cases may headers or a session identifier remain visible.
  if (expected > 0)
  {
    EXPECT_EQ(std::wstring(L"1.0"), Text(response.GetVersion()));
  }
  else
  {
    EXPECT_TRUE(response.IsEmpty());
    EXPECT_EQ(0u, response.GetResponseHeaders()->Count());
    EXPECT_EQ(nullptr, response.GetSessionId());
  }
}

INSTANTIATE_TEST_SUITE_P(, RtspResponseParse, ::testing::ValuesIn(kResponseCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The status line is kept as item 0 of the headers, with an empty name, the whole line as its
// value and no type. Real headers therefore start at index 1, and Count is one more than their
// number.
TEST(RtspResponse, KeepsStatusLineAndHeadersInArrivalOrder)
{
  CRtspResponse response;
  ASSERT_EQ(28, ParseExact(response, kStatus + "CSeq: 1\r\n\r\n"));
  CRtspResponseHeaderCollection *headers = response.GetResponseHeaders();
  ASSERT_EQ(2u, headers->Count());
  EXPECT_EQ(std::wstring(L""), Text(headers->ItemAt(0)->GetName()));
  EXPECT_EQ(std::wstring(L"RTSP/1.0 200 OK"), Text(headers->ItemAt(0)->GetValue()));
  EXPECT_EQ(nullptr, headers->ItemAt(0)->GetResponseHeaderType());
  EXPECT_EQ(std::wstring(L"CSeq"), Text(headers->ItemAt(1)->GetResponseHeaderType()));
  EXPECT_EQ(0u, response.GetContentLength());
  // Without a Content-Length header the length is 0 and the content pointer null, not a pointer to
  // an empty buffer.
  EXPECT_EQ(nullptr, response.GetContent());
  EXPECT_EQ(nullptr, response.GetSessionId());
}

TEST(RtspResponse, FindOnHeadersIgnoresCase)
{
  CRtspResponse response;
  ASSERT_GT(ParseExact(response, kStatus + "Cseq: 1\r\nX-Thing: a\r\n\r\n"), 0);
  CRtspResponseHeaderCollection *headers = response.GetResponseHeaders();
  EXPECT_NE(nullptr, headers->Find(L"CSeq", &kMatchCase));
  EXPECT_NE(nullptr, headers->Find(L"x-thing", &kMatchCase));
  // Apart from case the name must match exactly; a trailing space is not trimmed from the name
  // searched for.
  EXPECT_EQ(nullptr, headers->Find(L"X-Thing ", &kMatchCase));
  // The type is the canonical name whatever the server wrote.
  EXPECT_NE(nullptr, headers->GetResponseHeader(L"CSeq"));
  EXPECT_EQ(nullptr, headers->GetResponseHeader(L"Cseq"));
}

// Of several Session headers the last one gives the identifier, whereas GetResponseHeader on the
// collection returns the first typed match. Code that needs the identifier in force should
// therefore ask the response and not the collection.
TEST(RtspResponse, SessionHeaderGivesSessionId)
{
  CRtspResponse response;
  ASSERT_GT(ParseExact(response, kStatus + "CSeq: 3\r\nSession: first\r\nsession: 12345678;timeout=30\r\n\r\n"), 0);
  EXPECT_EQ(std::wstring(L"12345678"), Text(response.GetSessionId()));

  // A refused Session header stays a plain header and gives no identifier.
  ASSERT_GT(ParseExact(response, kStatus + "CSeq: 3\r\nSession: 12345678;timeout\r\n\r\n"), 0);
  // The refused header does not fail the response, unlike an unreadable CSeq, which a response
  // cannot do without. The identifier of the previous parse is gone too.
  EXPECT_EQ(nullptr, response.GetSessionId());
  EXPECT_EQ(nullptr, response.GetResponseHeaders()->GetResponseHeader(L"Session"));
  EXPECT_NE(nullptr, response.GetResponseHeaders()->Find(L"Session", &kMatchCase));
}

// The second response has no Session, no body and another version, so a field that was not reset
// would show up as a value of the first one.
TEST(RtspResponse, SecondParseLeavesNothingOfTheFirst)
{
  CRtspResponse response;
  ASSERT_GT(ParseExact(response, kStatus + "CSeq: 2\r\nSession: s;timeout=5\r\nContent-Length: 2\r\n\r\nab"), 0);
  ASSERT_EQ(static_cast<int>(std::string("RTSP/2.0 302 Moved\r\nCSeq: 9\r\n\r\n").size()),
            ParseExact(response, std::string("RTSP/2.0 302 Moved\r\nCSeq: 9\r\n\r\n")));
  EXPECT_EQ(std::wstring(L"2.0"), Text(response.GetVersion()));
  EXPECT_EQ(9u, response.GetSequenceNumber());
  EXPECT_EQ(302u, response.GetStatusCode());
  EXPECT_EQ(nullptr, response.GetSessionId());
  EXPECT_EQ(nullptr, response.GetContent());
  EXPECT_EQ(0u, response.GetContentLength());
  // The status line and CSeq; the three headers of the first response must not be counted in.
  EXPECT_EQ(2u, response.GetResponseHeaders()->Count());

  // A failed parse after a good one leaves the object empty.
  EXPECT_EQ(kMoreData, ParseExact(response, kStatus));
  EXPECT_TRUE(response.IsEmpty());
}

// Tries each proper prefix, from no bytes to all but the last, on the same object. A premature
// result would show at the exact length that causes it, for instance between the CR and LF of the
// empty line or within the body.
TEST(RtspResponse, GrowingBufferCompletesOnce)
{
  const std::string text = kStatus + "CSeq: 2\r\nContent-Length: 3\r\n\r\nxyz";
  CRtspResponse response;
  for (size_t length = 0; length < text.size(); length++)
    ASSERT_EQ(kMoreData, ParseExact(response, text.data(), length)) << "prefix of " << length << " bytes";
  ASSERT_EQ(static_cast<int>(text.size()), ParseExact(response, text));
  EXPECT_EQ("xyz", ContentOf(response));
}

// Null is reported by an error code of its own, even though a length is given, and not as a wait
// for more data.
TEST(RtspResponse, NullBufferIsPointerError)
{
  CRtspResponse response;
  EXPECT_EQ(E_POINTER, response.Parse(nullptr, 10));
  EXPECT_TRUE(response.IsEmpty());
}

struct SuccessCase
{
  const char *name;
  const char *statusLine;
  bool success;
};

void PrintTo(const SuccessCase &row, std::ostream *out)
{
  *out << row.name;
}

// The rows on both sides of the limit matter: 299 is the last success and 300 the first failure.
// Provisional answers such as 100 count as success, so IsSuccess does not say that a request is
// finished.
const SuccessCase kSuccessCases[] = {
    {"continue_100", "RTSP/1.0 100 Continue", true},    {"ok_200", "RTSP/1.0 200 OK", true},
    {"last_success_299", "RTSP/1.0 299 X", true},       {"redirect_300", "RTSP/1.0 300 Multiple Choices", false},
    {"not_found_404", "RTSP/1.0 404 Not Found", false},
};

class RtspResponseSuccess : public ::testing::TestWithParam<SuccessCase>
{
};

TEST_P(RtspResponseSuccess, BelowThreeHundred)
{
  CRtspResponse response;
  ASSERT_GT(ParseExact(response, std::string(GetParam().statusLine) + "\r\nCSeq: 1\r\n\r\n"), 0);
  EXPECT_EQ(GetParam().success, response.IsSuccess());
}

INSTANTIATE_TEST_SUITE_P(, RtspResponseSuccess, ::testing::ValuesIn(kSuccessCases),
                         [](const auto &info) { return std::string(info.param.name); });

// With 0 as the mark for an unread status code, an empty object would fall below three hundred and
// look successful; UINT_MAX does not.
TEST(RtspResponse, EmptyResponseIsNoSuccess)
{
  CRtspResponse response;
  EXPECT_TRUE(response.IsEmpty());
  EXPECT_FALSE(response.IsSuccess());
  EXPECT_EQ(UINT_MAX, response.GetStatusCode());
  EXPECT_EQ(UINT_MAX, response.GetSequenceNumber());
}

TEST(RtspResponse, CloneIsDeepCopy)
{
  const std::vector<uint8_t> bytes = testsupport::ReadFixture("gst-02-describe.rtsp");
  CRtspResponse response;
  ASSERT_EQ(static_cast<int>(bytes.size()), ParseExact(response, bytes));
  std::unique_ptr<CRtspResponse> copy(response.Clone());
  ASSERT_NE(nullptr, copy);
  // Reparsing the original with an unfinished status line of 10 bytes empties it. Had the copy
  // shared headers or content with it, the checks below would fail.
  response.Parse(reinterpret_cast<const unsigned char *>("RTSP/1.0 5"), 10);

  EXPECT_EQ(2u, copy->GetSequenceNumber());
  EXPECT_EQ(200u, copy->GetStatusCode());
  EXPECT_EQ(std::wstring(L"OK"), Text(copy->GetStatusReason()));
  EXPECT_EQ(348u, copy->GetContentLength());
  // The body is the last 348 bytes of the fixture, so its expected content is found by counting
  // back from the end.
  EXPECT_EQ(0, std::memcmp(copy->GetContent(), bytes.data() + bytes.size() - 348, 348));
  // The status line plus six headers.
  EXPECT_EQ(7u, copy->GetResponseHeaders()->Count());
  auto *contentBase = copy->GetResponseHeaders()->GetResponseHeader(L"Content-Base");
  ASSERT_NE(nullptr, contentBase);
  EXPECT_EQ(std::wstring(L"rtsp://127.0.0.1:28701/test/"), Text(contentBase->GetValue()));
}

// Responses captured from a real server: the fields the session engine reads from each.
struct FixtureCase
{
  const char *name;
  const char *file;
  unsigned sequenceNumber;
  const wchar_t *sessionId;
  unsigned contentLength;
  // True when one Public header lists DESCRIBE, SETUP, PLAY and TEARDOWN together.
  bool publicHasPlayMethods;
  const wchar_t *transport; // value of the typed Transport header, or null
};

void PrintTo(const FixtureCase &row, std::ostream *out)
{
  *out << row.name;
}

// Three recorded sessions of five answers each, numbered 1 to 5. The identifier first appears in
// the SETUP answer and stays the same through PLAY and TEARDOWN; a body comes with DESCRIBE alone.
// A new row must be a 200 answer, and one with a session needs a timeout of 60, because the test
// has both values fixed.
const FixtureCase kFixtureCases[] = {
    {"gst_options", "gst-01-options.rtsp", 1, nullptr, 0, true, nullptr},
    {"gst_describe", "gst-02-describe.rtsp", 2, nullptr, 348, false, nullptr},
    {"gst_setup", "gst-03-setup.rtsp", 3, L"nY5ow03qa3_aPez2", 0, false,
     L"RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=12CCCA5D;mode=\"PLAY\""},
    {"gst_play", "gst-04-play.rtsp", 4, L"nY5ow03qa3_aPez2", 0, false, nullptr},
    {"gst_teardown", "gst-05-teardown.rtsp", 5, L"nY5ow03qa3_aPez2", 0, false, nullptr},
    {"gst_two_options", "gst-two-01-options.rtsp", 1, nullptr, 0, true, nullptr},
    {"gst_two_describe", "gst-two-02-describe.rtsp", 2, nullptr, 702, false, nullptr},
    {"gst_two_setup", "gst-two-03-setup.rtsp", 3, L"ZKU3+eMSjuH_+3Ap", 0, false,
     L"RTP/AVP/TCP;unicast;interleaved=0-1;ssrc=6F2B3D54;mode=\"PLAY\""},
    {"gst_two_play", "gst-two-04-play.rtsp", 4, L"ZKU3+eMSjuH_+3Ap", 0, false, nullptr},
    {"gst_two_teardown", "gst-two-05-teardown.rtsp", 5, L"ZKU3+eMSjuH_+3Ap", 0, false, nullptr},
    {"gstudp_options", "gstudp-01-options.rtsp", 1, nullptr, 0, true, nullptr},
    {"gstudp_describe", "gstudp-02-describe.rtsp", 2, nullptr, 349, false, nullptr},
    {"gstudp_setup", "gstudp-03-setup.rtsp", 3, L"D-KzF3o1biaHNhTt", 0, false,
     L"RTP/AVP;unicast;client_port=51000-51001;server_port=59794-59795;ssrc=8463C94A;mode=\"PLAY\""},
    {"gstudp_play", "gstudp-04-play.rtsp", 4, L"D-KzF3o1biaHNhTt", 0, false, nullptr},
    {"gstudp_teardown", "gstudp-05-teardown.rtsp", 5, L"D-KzF3o1biaHNhTt", 0, false, nullptr},
};

class RtspResponseFixture : public ::testing::TestWithParam<FixtureCase>
{
};

TEST_P(RtspResponseFixture, ReadsWhatTheEngineNeeds)
{
  const FixtureCase &c = GetParam();
  const std::vector<uint8_t> bytes = testsupport::ReadFixture(c.file);
  CRtspResponse response;
  // Each fixture must hold exactly one response, since the count consumed has to equal the file
  // size.
  ASSERT_EQ(static_cast<int>(bytes.size()), ParseExact(response, bytes));
  EXPECT_EQ(c.sequenceNumber, response.GetSequenceNumber());
  EXPECT_EQ(200u, response.GetStatusCode());
  EXPECT_TRUE(response.IsSuccess());
  EXPECT_EQ(Text(c.sessionId), Text(response.GetSessionId()));
  EXPECT_EQ(c.contentLength, response.GetContentLength());
  CRtspResponseHeaderCollection *headers = response.GetResponseHeaders();

  if (c.sessionId != nullptr)
  {
    auto *session = headers->GetResponseHeaderAs<CRtspSessionResponseHeader>(L"Session");
    ASSERT_NE(nullptr, session);
    // 60 is also the value for a header without a timeout, so this passes whether or not the
    // server wrote one.
    EXPECT_EQ(60u, session->GetTimeout());
  }

  auto *publicHeader = headers->GetResponseHeaderAs<CRtspPublicResponseHeader>(L"Public");
  // False covers two cases: no Public header at all, or one that lacks a method of the mask 0x521.
  // The null check must come first.
  EXPECT_EQ(c.publicHasPlayMethods, publicHeader != nullptr && publicHeader->IsSetFlags(0x521));

  if (c.contentLength > 0)
  {
    ASSERT_NE(nullptr, headers->GetResponseHeader(L"Content-Type"));
    EXPECT_EQ(std::wstring(L"application/sdp"), Text(headers->GetResponseHeader(L"Content-Type")->GetValue()));
    ASSERT_NE(nullptr, headers->GetResponseHeader(L"Content-Base"));
    EXPECT_EQ(0, std::memcmp(response.GetContent(), "v=0\r\n", 5));
    // Comparing with the tail of the file shows that the body starts right after the empty line; a
    // start one byte off would fail here.
    EXPECT_EQ(0, std::memcmp(response.GetContent(), bytes.data() + bytes.size() - c.contentLength, c.contentLength));
  }

  auto *transport = headers->GetResponseHeaderAs<CRtspTransportResponseHeader>(L"Transport");
  // A missing or unexpected header is reported here; the test below then keeps a null pointer from
  // being dereferenced.
  EXPECT_EQ(c.transport != nullptr, transport != nullptr);
  if (transport != nullptr)
  {
    EXPECT_EQ(Text(c.transport), Text(transport->GetValue()));
  }
}

INSTANTIATE_TEST_SUITE_P(, RtspResponseFixture, ::testing::ValuesIn(kFixtureCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Reads the two shapes of Transport answer that the fixtures contain: channels inside the RTSP
// connection, and separate UDP ports.
TEST(RtspResponseFixtureTransport, InterleavedAndUdpAnswersReadBack)
{
  const std::vector<uint8_t> tcpBytes = testsupport::ReadFixture("gst-03-setup.rtsp");
  CRtspResponse tcp;
  ASSERT_GT(ParseExact(tcp, tcpBytes), 0);
  auto *interleaved = tcp.GetResponseHeaders()->GetResponseHeaderAs<CRtspTransportResponseHeader>(L"Transport");
  ASSERT_NE(nullptr, interleaved);
  EXPECT_TRUE(interleaved->IsLowerTransportTcp());
  EXPECT_TRUE(interleaved->IsInterleaved());
  EXPECT_EQ(0u, interleaved->GetMinInterleavedChannel());
  EXPECT_EQ(1u, interleaved->GetMaxInterleavedChannel());
  // The ssrc parameter is read as hexadecimal: the text "12CCCA5D" becomes 0x12CCCA5D.
  EXPECT_EQ(0x12CCCA5Du, interleaved->GetSynchronizationSourceIdentifier());
  // The quotation marks belong to the value and are not removed.
  EXPECT_EQ(std::wstring(L"\"PLAY\""), Text(interleaved->GetMode()));

  const std::vector<uint8_t> udpBytes = testsupport::ReadFixture("gstudp-03-setup.rtsp");
  CRtspResponse udp;
  ASSERT_GT(ParseExact(udp, udpBytes), 0);
  auto *ports = udp.GetResponseHeaders()->GetResponseHeaderAs<CRtspTransportResponseHeader>(L"Transport");
  ASSERT_NE(nullptr, ports);
  // "RTP/AVP" has no third part, so the lower transport is null, and UDP has to be concluded from
  // that rather than from a name.
  EXPECT_EQ(nullptr, ports->GetLowerTransport());
  EXPECT_FALSE(ports->IsLowerTransportTcp());
  EXPECT_FALSE(ports->IsInterleaved());
  EXPECT_TRUE(ports->IsClientPort());
  EXPECT_TRUE(ports->IsServerPort());
  EXPECT_EQ(51000u, ports->GetMinClientPort());
  EXPECT_EQ(51001u, ports->GetMaxClientPort());
  EXPECT_EQ(59794u, ports->GetMinServerPort());
  EXPECT_EQ(59795u, ports->GetMaxServerPort());
}
} // namespace

// ----- a response arriving in pieces -----

namespace
{
// A response with many headers and a body, as a real DESCRIBE answer arrives.
std::string LongResponse()
{
  // Session stands before the 200 filler headers and Content-Length after them. The identifier
  // must thus survive many calls, and the length of the body becomes known only near the end. The
  // whole text is 4862 bytes.
  std::string text = "RTSP/1.0 200 OK\r\nCSeq: 5\r\nSession: 77;timeout=30\r\n";
  for (int i = 0; i < 200; i++)
    text += "X-Header-" + std::to_string(i) + ": value " + std::to_string(i) + "\r\n";
  return text + "Content-Length: 10\r\n\r\n0123456789";
}

// Flattens the headers into one string, in order and with the status line first, so that a single
// comparison finds a lost, repeated or reordered header.
std::wstring Headers(const CRtspResponse &response)
{
  std::wstring all;
  const CRtspResponseHeaderCollection *headers = response.GetResponseHeaders();
  for (unsigned i = 0; i < headers->Count(); i++)
    all += Text(headers->ItemAt(i)->GetName()) + L":" + Text(headers->ItemAt(i)->GetValue()) + L"\n";
  return all;
}

struct PieceCase
{
  const char *name;
  size_t piece; // bytes added per call
};

class RtspResponseInPieces : public ::testing::TestWithParam<PieceCase>
{
};
} // namespace

// Given the growing buffer again and again (in new blocks each time, as a receive buffer moves),
// the object goes on where it stopped and ends with exactly what one call on all bytes reads;
// meanwhile it holds nothing.
TEST_P(RtspResponseInPieces, EndsWithWhatOneCallReads)
{
  const std::string text = LongResponse();
  CRtspResponse whole;
  ASSERT_EQ(static_cast<HRESULT>(text.size()), ParseExact(whole, text));

  CRtspResponse response;
  HRESULT result = kMoreData;
  // Each call gets the buffer from its first byte, not just the new piece; a caller must keep the
  // earlier bytes until the response is complete. The loop stops short of the full text, which the
  // last call below supplies.
  for (size_t length = GetParam().piece; length < text.size(); length += GetParam().piece)
  {
    result = ParseExact(response, text.data(), length);
    ASSERT_EQ(kMoreData, result) << "after " << length << " bytes";
    ASSERT_TRUE(response.IsEmpty());
    ASSERT_EQ(0u, response.GetResponseHeaders()->Count());
  }
  // Two bytes of whatever follows arrive with the last piece. They must not be counted, so the
  // result is the size of the text without them.
  ASSERT_EQ(static_cast<HRESULT>(text.size()), ParseExact(response, text + "$\x01"));
  // A line read twice or skipped at the seam between two calls would make these differ.
  EXPECT_EQ(Headers(whole), Headers(response));
  EXPECT_EQ(std::wstring(L"77"), Text(response.GetSessionId()));
  EXPECT_EQ(5u, response.GetSequenceNumber());
  EXPECT_EQ("0123456789", ContentOf(response));
}

// With 4862 bytes of text, "one_byte" makes 4861 unfinished calls and "large" a single one, at
// 4000 bytes. Seven and 23 bytes let the cuts fall at changing places within the lines.
const PieceCase kPieces[] = {{"one_byte", 1}, {"seven_bytes", 7}, {"one_line_and_a_bit", 23}, {"large", 4000}};

INSTANTIATE_TEST_SUITE_P(, RtspResponseInPieces, ::testing::ValuesIn(kPieces), [](const auto &info) { return std::string(info.param.name); });

// What an unfinished parse read is used again only for the same bytes: other bytes at the start,
// or fewer bytes than were read, are parsed from nothing.
TEST(RtspResponseResume, OtherBytesStartFromNothing)
{
  const std::string first = "RTSP/1.0 200 OK\r\nCSeq: 1\r\nSession: first\r\n";
  CRtspResponse response;
  ASSERT_EQ(kMoreData, ParseExact(response, first));

  // Agrees with the first text for 23 bytes, through the status line and "CSeq: ", and then
  // differs in the digit. It is also shorter, 39 bytes against 42. Session must not be left over
  // from the earlier parse.
  const std::string other = "RTSP/1.0 200 OK\r\nCSeq: 2\r\nServer: x\r\n\r\n";
  ASSERT_EQ(static_cast<HRESULT>(other.size()), ParseExact(response, other));
  EXPECT_EQ(2u, response.GetSequenceNumber());
  EXPECT_EQ(nullptr, response.GetSessionId());

  ASSERT_EQ(kMoreData, ParseExact(response, first));
  // Going back to 20 bytes cuts the text inside the CSeq line, so the lines already read from 42
  // bytes no longer apply.
  ASSERT_EQ(kMoreData, ParseExact(response, first.substr(0, 20)));
  ASSERT_EQ(static_cast<HRESULT>(first.size() + 2), ParseExact(response, first + "\r\n"));
  EXPECT_EQ(std::wstring(L"first"), Text(response.GetSessionId()));
  // Status line, CSeq and Session, once each. Keeping the lines from before the buffer shrank
  // would give a higher count.
  EXPECT_EQ(3u, response.GetResponseHeaders()->Count());

  // After a complete response the same bytes are read again in full.
  ASSERT_EQ(static_cast<HRESULT>(first.size() + 2), ParseExact(response, first + "\r\n"));
  EXPECT_EQ(3u, response.GetResponseHeaders()->Count());
}

// A line end split between two reads: the CR of CR LF at the end of one read does not end the
// header block when the LF comes with the next.
TEST(RtspResponseResume, CarriageReturnAtTheEndOfARead)
{
  // The critical prefix is 46 bytes, ending in the CR of the empty line. If that CR closed the
  // header block, the LF would count as body, and the content would come out as a line feed and
  // "a" instead of "ab".
  const std::string text = "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: 2\r\n\r\nab";
  CRtspResponse response;
  for (size_t length = 6; length < text.size(); length++)
    ASSERT_EQ(kMoreData, ParseExact(response, text.data(), length)) << length;
  ASSERT_EQ(static_cast<HRESULT>(text.size()), ParseExact(response, text));
  EXPECT_EQ("ab", ContentOf(response));
}

// ----- bounds -----

// A header block above its bound is refused as soon as the bytes show it, complete or not; one
// just below it is read.
TEST(RtspResponseBounds, HeaderBlock)
{
  const std::string head = "RTSP/1.0 200 OK\r\nCSeq: 1\r\n";
  // Pads the block to exactly the bound: 3 is the length of "X: ", and 4 covers the line end of
  // this header and the empty line. The bound thus includes the status line and the final line
  // end.
  std::string filler = "X: " + std::string(RTSP_RESPONSE_MAXIMUM_HEADER_BLOCK - head.size() - 3 - 4, 'a') + "\r\n";
  CRtspResponse response;
  const std::string atBound = head + filler + "\r\n";
  ASSERT_EQ(RTSP_RESPONSE_MAXIMUM_HEADER_BLOCK, atBound.size());
  EXPECT_EQ(static_cast<HRESULT>(atBound.size()), ParseExact(response, atBound));

  // The extra "Y" lengthens the header name and makes the block one byte too long.
  const std::string aboveBound = head + "Y" + filler + "\r\n";
  EXPECT_EQ(kTooLarge, ParseExact(response, aboveBound));
  EXPECT_TRUE(response.IsEmpty());
  // Bound-many bytes without the end of the block are enough to refuse, as at least one more would
  // be needed to close it. With one byte fewer it could still end exactly at the bound, so the
  // answer is to wait.
  EXPECT_EQ(kTooLarge, ParseExact(response, aboveBound.substr(0, RTSP_RESPONSE_MAXIMUM_HEADER_BLOCK)));
  EXPECT_EQ(kMoreData, ParseExact(response, aboveBound.substr(0, RTSP_RESPONSE_MAXIMUM_HEADER_BLOCK - 1)));

  // 100,000 headers: refused once the bound is passed, whether they come at once or in reads.
  std::string many = head;
  for (int i = 0; i < 100000; i++)
    many += "A: " + std::to_string(i) + "\r\n";
  many += "\r\n";
  EXPECT_EQ(kTooLarge, ParseExact(response, many));
  HRESULT result = kMoreData;
  // Stops at the first result other than "more data". If no prefix were refused, the result would
  // still be kMoreData after the loop and the check below would fail.
  for (size_t length = 1460; result == kMoreData && length < many.size(); length += 1460)
    result = ParseExact(response, many.data(), length);
  EXPECT_EQ(kTooLarge, result);
}

// A Session identifier up to its bound is taken; a longer one makes the answer too large (it would
// go back to the server in every request).
TEST(RtspResponseBounds, SessionIdentifier)
{
  CRtspResponse response;
  const std::string atBound(RTSP_RESPONSE_MAXIMUM_SESSION_ID, 's');
  // The bound applies to the identifier alone; the timeout parameter after it does not count.
  const std::string answer = kStatus + "CSeq: 1\r\nSession: " + atBound + ";timeout=30\r\n\r\n";
  ASSERT_EQ(static_cast<HRESULT>(answer.size()), ParseExact(response, answer));
  EXPECT_EQ(std::wstring(atBound.begin(), atBound.end()), Text(response.GetSessionId()));

  // One character more refuses the whole response. This differs from a malformed Session value,
  // which merely leaves a plain header behind.
  EXPECT_EQ(kTooLarge, ParseExact(response, kStatus + "CSeq: 1\r\nSession: " + atBound + "s\r\n\r\n"));
  EXPECT_TRUE(response.IsEmpty());
  // Refused as soon as the line is in, before the header block ends.
  EXPECT_EQ(kTooLarge, ParseExact(response, kStatus + "Session: " + atBound + "s;timeout=5\r\nCSeq: 1\r\n"));
}
