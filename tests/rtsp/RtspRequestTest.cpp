/*
 * Pins down the exact text that RTSP requests produce and how their headers react to setters.
 * Requests are built by setting the URI, sequence number and optional fields; GetRequest() then
 * writes the request line and the headers, last added first. Setters such as SetSessionId() and
 * SetStartTime() add, change or remove a header behind the scenes, so many tests count headers as
 * well as compare text. UINT_MAX stands for an unset number throughout. Clones are checked to be
 * equal in text and independent of their source.
 */
#include "RtspTestHelpers.h"

#include "rtsp/RtspDescribeRequest.h"
#include "rtsp/RtspOptionsRequest.h"
#include "rtsp/RtspPlayRequest.h"
#include "rtsp/RtspRangeRequestHeader.h"
#include "rtsp/RtspSequenceRequestHeader.h"
#include "rtsp/RtspSessionRequestHeader.h"
#include "rtsp/RtspSetupRequest.h"
#include "rtsp/RtspTeardownRequest.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

using rtsptest::Text;

namespace
{
// Returns void because ASSERT_NE needs that. A failed assertion leaves only this helper, not the
// test that called it.
void SetInterleaved(CRtspSetupRequest &request, unsigned channel)
{
  CRtspTransportRequestHeader *transport = request.GetTransportRequestHeader();
  ASSERT_NE(nullptr, transport);
  transport->SetTransportProtocol(L"RTP");
  transport->SetProfile(L"AVP");
  transport->SetLowerTransport(L"TCP");
  transport->SetMinInterleavedChannel(channel);
  // Each track takes two neighbouring channels, so channel 2 gives interleaved=2-3.
  transport->SetMaxInterleavedChannel(channel + 1);
  transport->SetFlags(0x3C);
}

// The requests of one session filled the way the session engine fills them.
struct WireCase
{
  const char *name;
  // Builds the request when the test runs and not while the table is initialised. It also keeps
  // the row copyable, which a unique_ptr member would not.
  std::function<std::unique_ptr<CRtspRequest>()> build;
  const wchar_t *wire;
};

// Found by gtest through the namespace of WireCase. Without it a failing case would print the raw
// bytes of the row.
void PrintTo(const WireCase &row, std::ostream *out)
{
  *out << row.name;
}

// The expected texts run backwards through the order of addition. Cseq is created with the request
// and so comes last, while Session is added after the Transport header that a SETUP already has
// and so comes before it.
const WireCase kWireCases[] = {
    {"options",
     []
     {
       auto request = std::make_unique<CRtspOptionsRequest>();
       request->SetUri(L"rtsp://host/s");
       request->SetSequenceNumber(1);
       return std::unique_ptr<CRtspRequest>(std::move(request));
     },
     L"OPTIONS rtsp://host/s RTSP/1.0\r\nCseq: 1\r\n\r\n"},
    {"describe",
     []
     {
       auto request = std::make_unique<CRtspDescribeRequest>();
       request->SetUri(L"rtsp://host/s");
       request->SetSequenceNumber(2);
       return std::unique_ptr<CRtspRequest>(std::move(request));
     },
     L"DESCRIBE rtsp://host/s RTSP/1.0\r\nAccept: application/sdp\r\nCseq: 2\r\n\r\n"},
    {"first_setup",
     []
     {
       auto request = std::make_unique<CRtspSetupRequest>();
       request->SetUri(L"rtsp://host/s/trackID=1");
       request->SetSequenceNumber(3);
       // No session exists before the first SETUP is answered. Null is allowed and must not
       // produce an empty Session header.
       request->SetSessionId(nullptr);
       SetInterleaved(*request, 0);
       return std::unique_ptr<CRtspRequest>(std::move(request));
     },
     L"SETUP rtsp://host/s/trackID=1 RTSP/1.0\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\nCseq: 3\r\n\r\n"},
    {"later_setup",
     []
     {
       auto request = std::make_unique<CRtspSetupRequest>();
       request->SetUri(L"rtsp://host/s/trackID=2");
       request->SetSequenceNumber(4);
       request->SetSessionId(L"12345678");
       // The first track uses channels 0 and 1, so the second one starts at 2.
       SetInterleaved(*request, 2);
       return std::unique_ptr<CRtspRequest>(std::move(request));
     },
     L"SETUP rtsp://host/s/trackID=2 RTSP/1.0\r\nSession: 12345678\r\nTransport: RTP/AVP/TCP;interleaved=2-3\r\n"
     L"Cseq: 4\r\n\r\n"},
    {"play",
     []
     {
       auto request = std::make_unique<CRtspPlayRequest>();
       request->SetUri(L"rtsp://host/s");
       request->SetSequenceNumber(5);
       request->SetSessionId(L"12345678");
       // Zero is a real start time and gives npt=0-; it must not be taken for unset.
       request->SetStartTime(0);
       return std::unique_ptr<CRtspRequest>(std::move(request));
     },
     L"PLAY rtsp://host/s RTSP/1.0\r\nRange: npt=0-\r\nSession: 12345678\r\nCseq: 5\r\n\r\n"},
    {"teardown",
     []
     {
       auto request = std::make_unique<CRtspTeardownRequest>();
       request->SetUri(L"rtsp://host/s");
       request->SetSequenceNumber(6);
       request->SetSessionId(L"12345678");
       return std::unique_ptr<CRtspRequest>(std::move(request));
     },
     L"TEARDOWN rtsp://host/s RTSP/1.0\r\nSession: 12345678\r\nCseq: 6\r\n\r\n"},
};

class RtspRequestWire : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(RtspRequestWire, FormatsExactText)
{
  std::unique_ptr<CRtspRequest> request = GetParam().build();
  EXPECT_EQ(std::wstring(GetParam().wire), Text(request->GetRequest()));
  // Built afresh on every call, and the same for a deep copy.
  EXPECT_EQ(std::wstring(GetParam().wire), Text(request->GetRequest()));
  std::unique_ptr<CRtspRequest> copy(request->Clone());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(std::wstring(request->GetMethod()), copy->GetMethod());
  EXPECT_EQ(std::wstring(GetParam().wire), Text(copy->GetRequest()));
}

INSTANTIATE_TEST_SUITE_P(, RtspRequestWire, ::testing::ValuesIn(kWireCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The Cseq header exists from construction on, but without a number. SetSequenceNumber() fills in
// that header instead of adding another.
TEST(RtspRequest, NewRequestHoldsOnlyUnsetCseq)
{
  CRtspOptionsRequest request;
  ASSERT_NE(nullptr, request.GetRequestHeaders());
  ASSERT_EQ(1u, request.GetRequestHeaders()->Count());
  EXPECT_EQ(std::wstring(L"Cseq"), request.GetRequestHeaders()->ItemAt(0)->GetName());
  EXPECT_EQ(UINT_MAX, request.GetSequenceNumber());
  EXPECT_EQ(std::wstring(L"1.0"), request.GetVersion());
  EXPECT_EQ(0u, request.GetTimeout());
  EXPECT_EQ(nullptr, request.GetSessionId());

  request.SetSequenceNumber(7);
  EXPECT_EQ(7u, request.GetSequenceNumber());
  EXPECT_EQ(std::wstring(L"Cseq: 7\r\n"), Text(request.GetRequestHeaders()->ItemAt(0)->GetRequestHeader()));
}

TEST(RtspRequest, VersionAppearsInRequestLine)
{
  CRtspTeardownRequest request;
  request.SetUri(L"rtsp://host/s");
  request.SetSequenceNumber(1);
  // Only the number is set; the RTSP/ in front of it comes from the request itself.
  ASSERT_TRUE(request.SetVersion(L"2.0"));
  EXPECT_EQ(std::wstring(L"TEARDOWN rtsp://host/s RTSP/2.0\r\nCseq: 1\r\n\r\n"), Text(request.GetRequest()));
}

TEST(RtspRequest, HeadersGoOnTheWireLastAddedFirst)
{
  CRtspPlayRequest request;
  request.SetUri(L"u");
  request.SetSequenceNumber(9);
  ASSERT_TRUE(request.SetSessionId(L"s"));
  // An end time without a start time creates the Range header too, with nothing before the dash.
  ASSERT_TRUE(request.SetEndTime(30));
  EXPECT_EQ(std::wstring(L"PLAY u RTSP/1.0\r\nRange: npt=-30\r\nSession: s\r\nCseq: 9\r\n\r\n"),
            Text(request.GetRequest()));
}

TEST(RtspRequest, SessionIdAddsChangesAndRemovesOneHeader)
{
  CRtspSetupRequest request;
  CRtspRequestHeaderCollection *headers = request.GetRequestHeaders();
  EXPECT_TRUE(request.SetSessionId(nullptr));
  // A new SETUP holds Cseq and Transport, so 2 is the count without a session. Removing a session
  // that was never set succeeds and changes nothing.
  EXPECT_EQ(2u, headers->Count());

  ASSERT_TRUE(request.SetSessionId(L"a"));
  ASSERT_TRUE(request.SetSessionId(L"b"));
  // The second id changes the header that is already there. Another addition would make the count
  // 4.
  EXPECT_EQ(3u, headers->Count());
  EXPECT_EQ(std::wstring(L"b"), Text(request.GetSessionId()));

  EXPECT_TRUE(request.SetSessionId(nullptr));
  EXPECT_EQ(2u, headers->Count());
  EXPECT_EQ(nullptr, request.GetSessionId());
}

TEST(RtspRequest, RequestWithoutUriOrUnsetHeaderHasNoText)
{
  CRtspOptionsRequest withoutUri;
  withoutUri.SetSequenceNumber(1);
  // A request that cannot be written completely gives null and not partial text.
  EXPECT_EQ(nullptr, withoutUri.GetRequest());

  // A sequence number that was never set has no value to write.
  CRtspOptionsRequest withoutNumber;
  withoutNumber.SetUri(L"rtsp://host/s");
  EXPECT_EQ(nullptr, withoutNumber.GetRequest());
}

TEST(RtspRequest, CreatedRequestHasNoHeaders)
{
  CRtspDescribeRequest source;
  // Gives a request of the same kind but without the Accept and Cseq headers that construction
  // adds. It can be written without a number, because an absent Cseq does not block the text,
  // while a present but unset one does.
  std::unique_ptr<CRtspRequest> created(source.CreateRequest());
  ASSERT_NE(nullptr, created);
  EXPECT_EQ(0u, created->GetRequestHeaders()->Count());
  ASSERT_TRUE(created->SetUri(L"rtsp://host/s"));
  EXPECT_EQ(std::wstring(L"DESCRIBE rtsp://host/s RTSP/1.0\r\n\r\n"), Text(created->GetRequest()));
}

TEST(RtspRequest, SetupCloneIsDeepCopy)
{
  CRtspSetupRequest source;
  source.SetUri(L"rtsp://host/s/trackID=1");
  source.SetSequenceNumber(3);
  source.SetTimeout(20000);
  SetInterleaved(source, 0);

  std::unique_ptr<CRtspRequest> clone(source.Clone());
  // Clone() returns the base type, so the cast also proves that the copy is a real SETUP request.
  CRtspSetupRequest *copy = dynamic_cast<CRtspSetupRequest *>(clone.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(3u, copy->GetSequenceNumber());
  EXPECT_EQ(20000u, copy->GetTimeout());
  EXPECT_EQ(Text(source.GetUri()), Text(copy->GetUri()));
  ASSERT_NE(nullptr, copy->GetTransportRequestHeader());
  // Different objects with equal values: the copy must own its Transport header, or the changes
  // below would reach the source.
  EXPECT_NE(source.GetTransportRequestHeader(), copy->GetTransportRequestHeader());
  EXPECT_EQ(Text(source.GetTransportRequestHeader()->GetValue()), Text(copy->GetTransportRequestHeader()->GetValue()));

  copy->GetTransportRequestHeader()->SetMinInterleavedChannel(4);
  copy->GetTransportRequestHeader()->SetMaxInterleavedChannel(5);
  copy->SetSequenceNumber(8);
  // The copy now has channels 4-5 and number 8, while the source still has to write 0-1 and 3.
  EXPECT_EQ(0u, source.GetTransportRequestHeader()->GetMinInterleavedChannel());
  EXPECT_EQ(3u, source.GetSequenceNumber());
  EXPECT_EQ(std::wstring(
                L"SETUP rtsp://host/s/trackID=1 RTSP/1.0\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\nCseq: 3\r\n\r\n"),
            Text(source.GetRequest()));
}

// Range values by flags: start only, end only, both, neither.
struct RangeCase
{
  const char *name;
  unsigned start;
  unsigned end;
  // Bit 1 stands for the start and bit 2 for the end, so 3 writes both.
  unsigned flags;
  const wchar_t *value;
};

void PrintTo(const RangeCase &row, std::ostream *out)
{
  *out << row.name;
}

// The flags decide and not the numbers: the last row has 5 and 20 set but no flags, and so no
// value.
const RangeCase kRangeCases[] = {
    {"start_only", 0, UINT_MAX, 1, L"npt=0-"},
    {"end_only", UINT_MAX, 30, 2, L"npt=-30"},
    {"start_and_end", 5, 20, 3, L"npt=5-20"},
    {"no_flags_no_value", 5, 20, 0, nullptr},
};

class RtspRangeValue : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(RtspRangeValue, FollowsFlags)
{
  CRtspNormalPlayTimeRangeRequestHeader range;
  range.SetStartTime(GetParam().start);
  range.SetEndTime(GetParam().end);
  // Set last, so that the row's flags are the ones in force when the value is built.
  range.SetFlags(GetParam().flags);
  EXPECT_EQ(Text(GetParam().value), Text(range.GetValue()));
}

INSTANTIATE_TEST_SUITE_P(, RtspRangeValue, ::testing::ValuesIn(kRangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtspPlayRequest, RemovingStartDropsOrKeepsRange)
{
  CRtspPlayRequest startOnly;
  ASSERT_TRUE(startOnly.SetStartTime(0));
  ASSERT_EQ(2u, startOnly.GetRequestHeaders()->Count());
  // UINT_MAX takes the start out. Nothing is left in the range then, so the whole header goes and
  // only Cseq remains.
  EXPECT_TRUE(startOnly.SetStartTime(UINT_MAX));
  EXPECT_EQ(1u, startOnly.GetRequestHeaders()->Count());
  EXPECT_EQ(nullptr, startOnly.GetRequestHeaders()->Find(L"Range", &kMatchCase));

  CRtspPlayRequest both;
  ASSERT_TRUE(both.SetStartTime(5));
  ASSERT_TRUE(both.SetEndTime(20));
  // The pointer is used again after the start is removed, which works because the header is
  // changed in place and not replaced.
  auto *range = both.GetRequestHeaders()->FindAs<CRtspNormalPlayTimeRangeRequestHeader>(L"Range");
  ASSERT_NE(nullptr, range);
  EXPECT_EQ(std::wstring(L"npt=5-20"), Text(range->GetValue()));
  EXPECT_TRUE(both.SetStartTime(UINT_MAX));
  EXPECT_EQ(std::wstring(L"npt=-20"), Text(range->GetValue()));
  // Only the end bit is left, matching the text npt=-20.
  EXPECT_EQ(2u, range->GetFlags());

  // Taking out an end that was never in is a no-op.
  CRtspPlayRequest none;
  EXPECT_TRUE(none.SetEndTime(UINT_MAX));
  EXPECT_EQ(1u, none.GetRequestHeaders()->Count());
}

TEST(RtspRequestHeader, NameAndValueCannotBeSetAsText)
{
  CRtspSessionRequestHeader session;
  // The name is fixed by the class, and the session id does not go in through the general text
  // setter, so both calls are refused and the name stays as it was.
  EXPECT_FALSE(session.SetName(L"X"));
  EXPECT_FALSE(session.SetValue(L"y"));
  EXPECT_EQ(std::wstring(L"Session"), session.GetName());

  // The sequence header keeps its value as text and still takes it.
  CRtspSequenceRequestHeader sequence;
  EXPECT_TRUE(sequence.SetValue(L"12"));
  EXPECT_EQ(std::wstring(L"Cseq: 12\r\n"), Text(sequence.GetRequestHeader()));
}
} // namespace
