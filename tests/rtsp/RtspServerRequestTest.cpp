// Reading a request of the server from the received bytes: where it ends, its CSeq and Session
// values, and when the bytes are not (or not yet) a request.

#include "rtsp/RtspServerRequest.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The head must already end with a line end, because Content-Length is appended directly to it.
// The body "x: 1\r\n" gives a length of 6.
std::string WithBody(const std::string &head, const std::string &body)
{
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string kUrl = "rtsp://127.0.0.1/test";

// Keeps zero bytes, at which the usual string constructor would stop. N counts the terminating
// null, so "$\x00\x00\x04" has N = 5 and yields 4 bytes.
template <size_t N> std::string Bytes(const char (&literal)[N])
{
  return std::string(literal, N - 1);
}
} // namespace

// ----- reading a request -----

struct ParseCase
{
  const char *name;
  std::string bytes;
  HRESULT result; // the length, 0 for not a request, or more data
  // Compared only when the result is positive; rows for refused or incomplete input leave both
  // strings empty.
  const char *sequenceNumber;
  const char *session;
};

class ServerRequestParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ServerRequestParse, FindsTheWholeRequestAndItsHeaders)
{
  const ParseCase &testCase = GetParam();
  CRtspServerRequest request;
  const HRESULT result =
      ParseRtspServerRequest(reinterpret_cast<const unsigned char *>(testCase.bytes.data()), static_cast<unsigned>(testCase.bytes.size()), request);
  EXPECT_EQ(result, testCase.result);
  if (result <= 0)
    return;
  // The values come as pointer and length, so the length bounds the copy. A null pointer means the
  // header was absent and is shown as "(none)".
  const std::string sequence = request.sequenceNumber ? std::string(reinterpret_cast<const char *>(request.sequenceNumber), request.sequenceNumberLength) : "(none)";
  const std::string session = request.session ? std::string(reinterpret_cast<const char *>(request.session), request.sessionLength) : "(none)";
  EXPECT_EQ(sequence, testCase.sequenceNumber);
  EXPECT_EQ(session, testCase.session);
}

const std::string kOptions = "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r\n";
const std::string kLineFeedsOnly = "OPTIONS * RTSP/1.0\nCSeq: 4\n\n";
// Mixed-case names, no space after one colon and extra spaces around a value: the expected session
// "ab;timeout=60" has the outer spaces removed. These strings must stay above the table, which is
// initialized from them in order of definition.
const std::string kWithBody = WithBody("SET_PARAMETER " + kUrl + " RTSP/1.0\r\ncseq:12\r\nSESSION:  ab;timeout=60 \r\n", "x: 1\r\n");

// Bytes after the request are not counted in the result. A lone CR ends a line, and CR LF counts
// as one line end: 18 bytes of request line, CR, 7 bytes of "CSeq: 5", CR and a final CR LF make
// 29. A CR as the last byte still asks for more data, since its line feed may follow. Content that
// cannot become a request gives 0 instead, even when it is incomplete.
const ParseCase kParseCases[] = {
    {"options_star", kOptions, static_cast<HRESULT>(kOptions.size()), "3", "(none)"},
    {"followed_by_a_frame", kOptions + Bytes("$\x00\x00\x04"), static_cast<HRESULT>(kOptions.size()), "3", "(none)"},
    {"body_and_headers_in_any_case", kWithBody + "$", static_cast<HRESULT>(kWithBody.size()), "12", "ab;timeout=60"},
    {"line_feeds_only", kLineFeedsOnly, static_cast<HRESULT>(kLineFeedsOnly.size()), "4", "(none)"},
    {"cut_in_the_version", "OPTIONS * RTS", RTSP_SERVER_REQUEST_MORE_DATA, "", ""},
    {"cut_in_the_method", "GET_PARA", RTSP_SERVER_REQUEST_MORE_DATA, "", ""},
    {"cut_before_the_line_feed", "OPTIONS * RTSP/1.0\r\nCSeq: 3\r\n\r", RTSP_SERVER_REQUEST_MORE_DATA, "", ""},
    {"cut_in_the_body", kWithBody.substr(0, kWithBody.size() - 1), RTSP_SERVER_REQUEST_MORE_DATA, "", ""},
    {"other_protocol", "GET / HTTP/1.1\r\n\r\n", 0, "", ""},
    {"other_version", "OPTIONS * RTSP/2.0\r\n\r\n", 0, "", ""},
    {"text", "this is neither a frame nor a response", 0, "", ""},
    {"no_uri", "OPTIONS  RTSP/1.0\r\n\r\n", 0, "", ""},
    {"bad_content_length", "ANNOUNCE * RTSP/1.0\r\nContent-Length: 12a\r\n\r\n", 0, "", ""},
    {"too_large_body", "ANNOUNCE * RTSP/1.0\r\nContent-Length: 99999999\r\n\r\n", 0, "", ""},
    {"a_line_that_is_no_header", "GET_PARAMETER * RTSP/1.0\r\nGET_PARAMETER * RTSP/1.0\r\n", 0, "", ""},
    {"binary_after_the_request_line", Bytes("OPTIONS * RTSP/1.0\r\n$\x00\x05\x10"), 0, "", ""},
    {"lone_carriage_returns", "OPTIONS * RTSP/1.0\rCSeq: 5\r\r\n", 29, "5", "(none)"},
    {"cr_as_the_last_byte", "OPTIONS * RTSP/1.0\r", RTSP_SERVER_REQUEST_MORE_DATA, "", ""},
    {"header_cut_in_its_name", "OPTIONS * RTSP/1.0\r\nCSe", RTSP_SERVER_REQUEST_MORE_DATA, "", ""},
};

// The row names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(, ServerRequestParse, ::testing::ValuesIn(kParseCases),
                         [](const auto &info) { return std::string(info.param.name); });

