// Untrusted bytes through the response parser and the header parsers: every prefix of every real
// response, thousands of seeded random mutations, and every allocation failing in turn. Run under
// the sanitizer build, any read outside a buffer or leak fails the run.

#include "RtspTestHelpers.h"

#include "platform/Memory.h"
#include "rtsp/RtspResponseHeaderFactory.h"
#include "rtsp/RtspSetupRequest.h"
#include "rtsp/RtspTransportResponseHeader.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using rtsptest::ParseExact;
using rtsptest::Text;

namespace
{
// Mutation rounds pick from this list by round number modulo its size, so adding, removing or
// reordering a name changes which bytes each seeded round produces.
const char *const kFixtures[] = {
    "gst-01-options.rtsp",  "gst-02-describe.rtsp",     "gst-03-setup.rtsp",        "gst-04-play.rtsp",
    "gst-05-teardown.rtsp", "gst-two-01-options.rtsp",  "gst-two-02-describe.rtsp", "gst-two-03-setup.rtsp",
    "gst-two-04-play.rtsp", "gst-two-05-teardown.rtsp", "gstudp-01-options.rtsp",   "gstudp-02-describe.rtsp",
    "gstudp-03-setup.rtsp", "gstudp-04-play.rtsp",      "gstudp-05-teardown.rtsp",
};

std::vector<std::vector<uint8_t>> ReadFixtures()
{
  std::vector<std::vector<uint8_t>> fixtures;
  for (const char *name : kFixtures)
    fixtures.push_back(testsupport::ReadFixture(name));
  return fixtures;
}

// Turns allocation failures off again however the test ends.
struct AllocationFailureScope
{
  explicit AllocationFailureScope(long countdown) { PlatformFailAllocationAfter(countdown); }
  // Also runs when a fatal assertion returns from the enclosing function early, so an armed
  // countdown cannot reach the next test.
  ~AllocationFailureScope() { PlatformFailAllocationAfter(-1); }
};

// What every result must satisfy, whatever the bytes were.
void ExpectConsistent(CRtspResponse &response, HRESULT result, size_t length)
{
  // A positive result is the number of bytes the response took up, so it can be smaller than the
  // input when other bytes follow.
  if (result > 0)
  {
    // A fatal assertion here leaves only this helper; the calling test carries on with its next
    // statement.
    ASSERT_LE(static_cast<size_t>(result), length);
    EXPECT_FALSE(response.IsEmpty());
    EXPECT_NE(UINT_MAX, response.GetSequenceNumber());
    EXPECT_NE(UINT_MAX, response.GetStatusCode());
    EXPECT_NE(nullptr, response.GetVersion());
    EXPECT_NE(nullptr, response.GetStatusReason());
    // The body is part of the bytes consumed, so its length can never exceed the result.
    EXPECT_LE(response.GetContentLength(), static_cast<unsigned>(result));
    // Content pointer and content length must agree: a response without a body gives null, not a
    // pointer to zero bytes.
    EXPECT_EQ(response.GetContentLength() > 0, response.GetContent() != nullptr);
    return;
  }
  EXPECT_TRUE(result == 0 || result == RTSP_RESPONSE_MORE_DATA || result == RTSP_RESPONSE_INVALID_DATA ||
              result == E_OUTOFMEMORY)
      << std::hex << result;
  // An incomplete, refused or out-of-memory parse must leave no half-filled response behind. The
  // header collection itself must still exist, since its count is read without a null check.
  EXPECT_TRUE(response.IsEmpty());
  EXPECT_EQ(0u, response.GetResponseHeaders()->Count());
  EXPECT_EQ(nullptr, response.GetContent());
  EXPECT_EQ(nullptr, response.GetSessionId());
}

// Applies one to four edits to a copy of the source. Every choice is drawn from the caller's
// generator, so one seed replays the same series of inputs as long as the number and order of
// draws stay the same.
std::vector<uint8_t> Mutate(const std::vector<uint8_t> &source, std::mt19937 &random)
{
  static const uint8_t kInteresting[] = {'\r', '\n', ':',  ';',  ' ',  '-', '=', '/',
                                         '0',  '9',  0x00, 0x80, 0xFF, 'R', '$'};
  std::vector<uint8_t> bytes = source;
  const unsigned mutations = 1 + random() % 4;
  // An erase or a cut can empty the buffer, and the modulo below would then divide by zero, so the
  // loop stops early.
  for (unsigned m = 0; m < mutations && !bytes.empty(); m++)
  {
    const size_t at = random() % bytes.size();
    // Drawn on every turn, even when the chosen edit ignores it. Moving it into the cases that use
    // it would shift all later draws and give different inputs for the same seed.
    const uint8_t interesting = kInteresting[random() % sizeof(kInteresting)];
    switch (random() % 6)
    {
    case 0:
      bytes[at] = static_cast<uint8_t>(random());
      break;
    case 1:
      bytes[at] = interesting;
      break;
    case 2:
      bytes.insert(bytes.begin() + static_cast<long>(at), interesting);
      break;
    case 3:
      bytes.erase(bytes.begin() + static_cast<long>(at));
      break;
    case 4:
    {
      // Repeats a stretch, as a server that sends a header twice would.
      const size_t count = std::min<size_t>(1 + random() % 40, bytes.size() - at);
      // The stretch is copied out first because a vector must not insert a range of its own
      // elements: the insertion moves or reallocates what the iterators point to. The count is
      // capped at what follows the position, so with 10 bytes and position 7 at most 3 are
      // repeated.
      std::vector<uint8_t> stretch(bytes.begin() + static_cast<long>(at),
                                   bytes.begin() + static_cast<long>(at + count));
      bytes.insert(bytes.begin() + static_cast<long>(at), stretch.begin(), stretch.end());
      break;
    }
    default:
      // Cuts the buffer at the position, as a connection that stops early would; position 0 leaves
      // it empty.
      bytes.resize(at);
      break;
    }
  }
  return bytes;
}

// The header lines of a response (status line excluded), as the parser hands them on.
std::vector<std::wstring> HeaderLines(const std::vector<uint8_t> &bytes)
{
  std::vector<std::wstring> lines;
  std::wstring line;
  // Written as i + 1 < size so that an empty buffer does not wrap around to a huge bound. Text
  // after the last CR LF is dropped, as it never became a whole line.
  for (size_t i = 0; i + 1 < bytes.size(); i++)
  {
    if (bytes[i] != '\r' || bytes[i + 1] != '\n')
    {
      line += static_cast<wchar_t>(bytes[i]);
      continue;
    }
    // The empty line ends the headers, so a body is never split into lines.
    if (line.empty())
      break;
    lines.push_back(line);
    line.clear();
    // Steps over the line feed; the loop's own increment passes the carriage return.
    i++;
  }
  // The first line collected is the status line: "RTSP/1.0 200 OK", "CSeq: 1" and an empty line
  // give just "CSeq: 1". The guard is needed because erasing from an empty vector is undefined.
  if (!lines.empty())
    lines.erase(lines.begin());
  return lines;
}

// Gives one line to the factory and also to the Transport parser, whatever header it holds.
// Refusal is fine in both, so the parse results are not checked; the value lies in the reads made
// on the way. The length given to the factory counts the terminating null, so an empty line has
// length 1.
void ParseLineEverywhere(const std::wstring &line)
{
  CRtspResponseHeaderFactory factory;
  std::unique_ptr<CRtspResponseHeader> header(
      factory.CreateResponseHeader(line.c_str(), static_cast<unsigned>(line.size() + 1)));
  if (header != nullptr)
  {
    std::unique_ptr<CHttpHeader> copy(header->Clone());
    EXPECT_NE(nullptr, copy);
  }
  CRtspTransportResponseHeader transport;
  transport.Parse(line.c_str());
}

TEST(RtspResponseRobustness, EveryProperPrefixWantsMoreData)
{
  const std::vector<std::vector<uint8_t>> fixtures = ReadFixtures();
  for (const std::vector<uint8_t> &fixture : fixtures)
  {
    // One object serves all prefixes of a fixture, so each parse must also cope with what the
    // previous attempt left behind.
    CRtspResponse response;
    for (size_t length = 0; length < fixture.size(); length++)
    {
      const HRESULT result = ParseExact(response, fixture.data(), length);
      ASSERT_EQ(RTSP_RESPONSE_MORE_DATA, result) << "prefix of " << length << " of " << fixture.size() << " bytes";
      ExpectConsistent(response, result, length);
    }
    EXPECT_EQ(static_cast<HRESULT>(fixture.size()), ParseExact(response, fixture));
  }
}

TEST(RtspResponseRobustness, EveryPrefixOfEveryHeaderLine)
{
  unsigned lines = 0;
  for (const std::vector<uint8_t> &fixture : ReadFixtures())
    for (const std::wstring &line : HeaderLines(fixture))
    {
      lines++;
      for (size_t length = 0; length <= line.size(); length++)
        ParseLineEverywhere(line.substr(0, length));
    }
  // Without this the test would pass without having parsed anything if no header lines were found.
  EXPECT_GT(lines, 0u);
}

TEST(RtspResponseRobustness, RandomMutationsStayInBounds)
{
  const std::vector<std::vector<uint8_t>> fixtures = ReadFixtures();
  // The fixed seed makes a failing round repeatable. The standard fixes the output of mt19937, and
  // plain modulo is used instead of a distribution, whose results may differ between libraries.
  std::mt19937 random(20261222);
  unsigned complete = 0;
  for (unsigned round = 0; round < 4000; round++)
  {
    const std::vector<uint8_t> bytes = Mutate(fixtures[round % fixtures.size()], random);
    CRtspResponse response;
    const HRESULT result = ParseExact(response, bytes);
    ExpectConsistent(response, result, bytes.size());
    // The same bytes give the same answer on a used object.
    ASSERT_EQ(result, ParseExact(response, bytes));
    if (result > 0)
    {
      complete++;
      std::unique_ptr<CRtspResponse> copy(response.Clone());
      ASSERT_NE(nullptr, copy);
      EXPECT_EQ(response.GetResponseHeaders()->Count(), copy->GetResponseHeaders()->Count());
    }
  }
  // The mutations are mild enough that many responses still read.
  EXPECT_GT(complete, 400u);
}

TEST(RtspResponseRobustness, RandomMutationsOfHeaderLines)
{
  std::mt19937 random(7);
  std::vector<std::vector<uint8_t>> lines;
  for (const std::vector<uint8_t> &fixture : ReadFixtures())
    for (const std::wstring &line : HeaderLines(fixture))
      lines.emplace_back(line.begin(), line.end());
  ASSERT_FALSE(lines.empty());
  for (unsigned round = 0; round < 4000; round++)
  {
    const std::vector<uint8_t> bytes = Mutate(lines[round % lines.size()], random);
    std::wstring line;
    // Zero bytes are left out because the line is handed on as a null-terminated string, where one
    // would hide the rest of the mutated text.
    for (uint8_t b : bytes)
      if (b != 0)
        line += static_cast<wchar_t>(b);
    ParseLineEverywhere(line);
  }
}

TEST(RtspResponseRobustness, RandomBytes)
{
  std::mt19937 random(99);
  for (unsigned round = 0; round < 1000; round++)
  {
    // Sizes run from 5 to 204; the lower bound leaves room for the five bytes of "RTSP/" copied in
    // below.
    std::vector<uint8_t> bytes(5 + random() % 200);
    // About a quarter of the bytes come from the five separators, so that line ends and header
    // colons turn up far more often than in even noise.
    for (uint8_t &b : bytes)
      b = static_cast<uint8_t>(random() % 4 == 0 ? "\r\n: ;"[random() % 5] : random());
    if (round % 2 == 0)
      std::copy_n("RTSP/", 5, bytes.begin());
    CRtspResponse response;
    ExpectConsistent(response, ParseExact(response, bytes), bytes.size());
  }
}

TEST(RtspAllocationFailure, ResponseParseAndCloneSurviveEveryFailure)
{
  const std::vector<uint8_t> bytes = testsupport::ReadFixture("gst-03-setup.rtsp");
  for (long countdown = 0; countdown < 1500; countdown++)
  {
    CRtspResponse response;
    HRESULT result;
    std::unique_ptr<CRtspResponse> copy;
    {
      // The inner scope ends before the checks, so they run with allocation failures switched off.
      // The response and its copy are declared outside and outlive it.
      AllocationFailureScope failing(countdown);
      result = ParseExact(response, bytes);
      // The clone shares the countdown with the parse, so later rounds reach its allocations. A
      // null copy is an allowed outcome.
      if (result > 0)
        copy.reset(response.Clone());
    }
    ExpectConsistent(response, result, bytes.size());
  }
}

TEST(RtspAllocationFailure, RequestTextIsCompleteOrAbsent)
{
  // The order of the headers and the spelling "Cseq" are part of the expected text, which is
  // compared as a whole.
  const std::wstring expected = L"SETUP rtsp://host/s/trackID=2 RTSP/1.0\r\nSession: 12345678\r\n"
                                L"Transport: RTP/AVP/TCP;interleaved=2-3\r\nCseq: 4\r\n\r\n";
  for (long countdown = 0; countdown < 300; countdown++)
  {
    // Declared before the request, so failures can already hit its construction and stay armed
    // until the request and its copy are destroyed.
    AllocationFailureScope failing(countdown);
    CRtspSetupRequest request;
    bool filled = request.SetUri(L"rtsp://host/s/trackID=2");
    request.SetSequenceNumber(4);
    // The call stands left of && so that it runs even after an earlier setter failed; the other
    // way round, the first failure would skip the remaining allocations.
    filled = request.SetSessionId(L"12345678") && filled;
    CRtspTransportRequestHeader *transport = request.GetTransportRequestHeader();
    filled = transport != nullptr && filled;
    if (transport != nullptr)
    {
      filled = transport->SetTransportProtocol(L"RTP") && filled;
      filled = transport->SetProfile(L"AVP") && filled;
      filled = transport->SetLowerTransport(L"TCP") && filled;
      transport->SetMinInterleavedChannel(2);
      transport->SetMaxInterleavedChannel(3);
      transport->SetFlags(0x3C);
    }
    // The text is taken from the copy, which puts cloning and formatting under the same countdown.
    std::unique_ptr<CRtspRequest> copy(request.Clone());
    const wchar_t *text = (copy == nullptr) ? nullptr : copy->GetRequest();
    // A request whose setters all succeeded formats exactly or not at all (a failed copy or
    // format gives no text, never a text with a piece missing).
    if (filled && text != nullptr && copy->GetSequenceNumber() == 4)
    {
      EXPECT_EQ(expected, Text(text)) << "allocation " << countdown;
    }
  }
}
} // namespace
