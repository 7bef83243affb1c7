/*
 * Checks how a single line of an RTSP answer becomes a header object: which class the factory
 * builds, what the typed accessors read, and what becomes of a line that a typed class refuses.
 * Some tests go through Create and the factory, others call Parse or CloneInternal directly on one
 * class. The parameterized tests take their inputs and expected values from tables of named rows.
 * One rule runs through the tables: when a typed class refuses a value, the factory still returns
 * the line as a plain header with a null type, so the text is not lost.
 */
#include "RtspTestHelpers.h"

#include "rtsp/RtspAllowResponseHeader.h"
#include "rtsp/RtspContentBaseResponseHeader.h"
#include "rtsp/RtspContentLengthResponseHeader.h"
#include "rtsp/RtspContentLocationResponseHeader.h"
#include "rtsp/RtspContentTypeResponseHeader.h"
#include "rtsp/RtspLocationResponseHeader.h"
#include "rtsp/RtspPublicResponseHeader.h"
#include "rtsp/RtspResponseHeaderFactory.h"
#include "rtsp/RtspSequenceResponseHeader.h"
#include "rtsp/RtspServerResponseHeader.h"
#include "rtsp/RtspSessionResponseHeader.h"
#include "rtsp/RtspTransportResponseHeader.h"

#include <gtest/gtest.h>

#include <climits>
#include <cwchar>
#include <memory>
#include <ostream>
#include <typeinfo>

using rtsptest::Text;

namespace
{
// Returns an owning pointer to whatever the factory builds. The length comes from wcslen, so it
// leaves out the terminator, and a null line goes in with length 0 because wcslen must not be
// given null. The factory is a local object that is gone before the header is used, so a header
// must not refer back to it.
std::unique_ptr<CRtspResponseHeader> Create(const wchar_t *line)
{
  CRtspResponseHeaderFactory factory;
  return std::unique_ptr<CRtspResponseHeader>(
      factory.CreateResponseHeader(line, (line == nullptr) ? 0 : static_cast<unsigned>(std::wcslen(line))));
}

// Which class the factory picks for a line, and the type it records.
struct FactoryCase
{
  const char *name;
  const wchar_t *line;
  const wchar_t *type; // null for a plain header
  // Rows for typed classes use IsA and plain rows use IsPlain, because a cast to the base class
  // would succeed for the typed ones too.
  bool (*isClass)(const CRtspResponseHeader *);
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name for a
// failing case instead of the bytes of the struct.
void PrintTo(const FactoryCase &row, std::ostream *out)
{
  *out << row.name;
}

template <typename T> bool IsA(const CRtspResponseHeader *header)
{
  return dynamic_cast<const T *>(header) != nullptr;
}

// Compares the exact dynamic type, since every typed header is also a CRtspResponseHeader. The
// pointer must not be null: typeid on a dereferenced null pointer throws std::bad_typeid, which
// the ASSERT_NE in PicksClass prevents.
bool IsPlain(const CRtspResponseHeader *header)
{
  return typeid(*header) == typeid(CRtspResponseHeader);
}

// Names match in any case, but the recorded type is the canonical spelling: "CSEQ: 4" gives
// "CSeq". A space before the colon stops the match. CSeq and Content-Length fall back to a plain
// header when no number can be read, while Public takes an empty value.
const FactoryCase kFactoryCases[] = {
    {"cseq", L"CSeq: 4", L"CSeq", IsA<CRtspSequenceResponseHeader>},
    {"cseq_upper_case", L"CSEQ: 4", L"CSeq", IsA<CRtspSequenceResponseHeader>},
    {"cseq_not_a_number", L"CSeq: x", nullptr, IsPlain},
    {"cseq_name_with_space", L"CSeq : 4", nullptr, IsPlain},
    {"public", L"Public: OPTIONS", L"Public", IsA<CRtspPublicResponseHeader>},
    {"public_empty", L"Public: ", L"Public", IsA<CRtspPublicResponseHeader>},
    {"location", L"Location: rtsp://h:554/x", L"Location", IsA<CRtspLocationResponseHeader>},
    {"server", L"server: GStreamer RTSP server", L"Server", IsA<CRtspServerResponseHeader>},
    {"allow", L"Allow: SETUP, PLAY", L"Allow", IsA<CRtspAllowResponseHeader>},
    {"content_base", L"Content-Base: rtsp://h/s/", L"Content-Base", IsA<CRtspContentBaseResponseHeader>},
    {"content_length", L"Content-Length: 348", L"Content-Length", IsA<CRtspContentLengthResponseHeader>},
    {"content_length_not_a_number", L"Content-Length: many", nullptr, IsPlain},
    {"content_location", L"Content-Location: rtsp://h/s", L"Content-Location", IsA<CRtspContentLocationResponseHeader>},
    {"content_type", L"Content-Type: application/sdp", L"Content-Type", IsA<CRtspContentTypeResponseHeader>},
    {"transport", L"Transport: RTP/AVP;unicast", L"Transport", IsA<CRtspTransportResponseHeader>},
    {"transport_refused", L"Transport: RTP/AVP", nullptr, IsPlain},
    {"session", L"Session: 1", L"Session", IsA<CRtspSessionResponseHeader>},
    {"unknown", L"Date: Tue, 22 Dec 2026 02:27:35 GMT", nullptr, IsPlain},
    {"no_colon", L"garbage", nullptr, IsPlain},
};

class RtspResponseHeaderFactoryCase : public ::testing::TestWithParam<FactoryCase>
{
};

TEST_P(RtspResponseHeaderFactoryCase, PicksClass)
{
  std::unique_ptr<CRtspResponseHeader> header = Create(GetParam().line);
  ASSERT_NE(nullptr, header);
  EXPECT_TRUE(GetParam().isClass(header.get()));
  // Wrapping both sides in Text compares characters rather than pointers, and lets the plain rows
  // match null against null.
  EXPECT_EQ(Text(GetParam().type), Text(header->GetResponseHeaderType()));
  EXPECT_TRUE(header->IsResponseHeaderType(GetParam().type));

  // A copy keeps the class and everything it read.
  std::unique_ptr<CHttpHeader> copy(header->Clone());
  // Clone returns the general CHttpHeader, so a cast is needed to reach the recorded type.
  auto *typedCopy = dynamic_cast<CRtspResponseHeader *>(copy.get());
  ASSERT_NE(nullptr, typedCopy);
  // A copy cut down to the base class would pass the cast above and fail here.
  EXPECT_EQ(typeid(*header), typeid(*typedCopy));
  EXPECT_EQ(Text(header->GetName()), Text(typedCopy->GetName()));
  EXPECT_EQ(Text(header->GetValue()), Text(typedCopy->GetValue()));
  EXPECT_EQ(Text(header->GetResponseHeaderType()), Text(typedCopy->GetResponseHeaderType()));
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, RtspResponseHeaderFactoryCase, ::testing::ValuesIn(kFactoryCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Here the factory returns null instead of a plain header: for a null line even with a length, for
// length 0 even with a line, and for a name with nothing at all after the colon. "Public: " in the
// table differs from "Foo:" by the space after the colon.
TEST(RtspResponseHeaderFactory, RefusesWhatThePlainParseRefuses)
{
  CRtspResponseHeaderFactory factory;
  EXPECT_EQ(nullptr, factory.CreateResponseHeader(nullptr, 5));
  EXPECT_EQ(nullptr, factory.CreateResponseHeader(L"CSeq: 1", 0));
  EXPECT_EQ(nullptr, factory.CreateResponseHeader(L"Foo:", 4));
}

// The casts go to references, so a wrong class from the factory throws std::bad_cast and fails the
// test.
TEST(RtspResponseHeader, TypedAccessorsReadValues)
{
  // Reading stops at the first character that is not a digit, so "12abc" gives 12.
  auto sequence = Create(L"CSeq: 12abc");
  EXPECT_EQ(12u, dynamic_cast<CRtspSequenceResponseHeader &>(*sequence).GetSequenceNumber());
  auto length = Create(L"Content-Length: 348");
  EXPECT_EQ(348u, dynamic_cast<CRtspContentLengthResponseHeader &>(*length).GetContentLength());
  // Two spaces before the value and one after it are trimmed away.
  auto base = Create(L"Content-Base:  rtsp://h/s/ ");
  EXPECT_EQ(std::wstring(L"rtsp://h/s/"), Text(dynamic_cast<CRtspContentBaseResponseHeader &>(*base).GetUri()));
  auto location = Create(L"Content-Location: rtsp://h/s");
  EXPECT_EQ(std::wstring(L"rtsp://h/s"), Text(dynamic_cast<CRtspContentLocationResponseHeader &>(*location).GetUri()));
  auto moved = Create(L"Location: rtsp://other/s");
  EXPECT_EQ(std::wstring(L"rtsp://other/s"), Text(dynamic_cast<CRtspLocationResponseHeader &>(*moved).GetUri()));
  auto type = Create(L"Content-Type: application/sdp");
  EXPECT_EQ(std::wstring(L"application/sdp"),
            Text(dynamic_cast<CRtspContentTypeResponseHeader &>(*type).GetContentType()));
  auto server = Create(L"Server: GStreamer RTSP server");
  EXPECT_EQ(std::wstring(L"GStreamer RTSP server"),
            Text(dynamic_cast<CRtspServerResponseHeader &>(*server).GetServer()));
  // The received name is kept as written; the type is canonical.
  EXPECT_EQ(std::wstring(L"Server"), Text(server->GetName()));
}

// The type is set by the typed class's Parse, not by the name in the line: the same "CSeq: 1"
// leaves the type null in the base class. The comparison of types is exact, so "cseq" does not
// match "CSeq".
TEST(RtspResponseHeader, PlainHeaderMatchesOnlyNullType)
{
  CRtspResponseHeader plain;
  ASSERT_TRUE(plain.Parse(L"CSeq: 1"));
  EXPECT_EQ(nullptr, plain.GetResponseHeaderType());
  EXPECT_TRUE(plain.IsResponseHeaderType(nullptr));
  EXPECT_FALSE(plain.IsResponseHeaderType(L"CSeq"));

  CRtspSequenceResponseHeader typed;
  ASSERT_TRUE(typed.Parse(L"CSeq: 1"));
  EXPECT_FALSE(typed.IsResponseHeaderType(nullptr));
  EXPECT_FALSE(typed.IsResponseHeaderType(L"cseq"));
}

TEST(RtspResponseHeaderCollection, GetResponseHeaderFindsOnlyTypedHeaders)
{
  CRtspResponseHeaderCollection headers;
  EXPECT_EQ(nullptr, headers.GetResponseHeader(L"Session"));
  // A timeout without an equals sign makes the Session class refuse the line, so item 0 is a plain
  // header with the name Session. release() gives up the test's ownership as the header goes to
  // the collection.
  ASSERT_TRUE(headers.Add(Create(L"Session: 1;timeout").release()));
  ASSERT_TRUE(headers.Add(Create(L"Session: 2").release()));
  ASSERT_TRUE(headers.Add(Create(L"Session: 3").release()));
  // The typed lookup passes over the plain item 0 and returns the first of the two typed headers,
  // hence "2" and not "3".
  auto *session = headers.GetResponseHeaderAs<CRtspSessionResponseHeader>(L"Session");
  ASSERT_NE(nullptr, session);
  EXPECT_EQ(std::wstring(L"2"), Text(session->GetSessionId()));
  // Find goes by the received name and finds the plain one first.
  EXPECT_EQ(headers.ItemAt(0), headers.Find(L"SESSION", &kMatchCase));
}

struct SessionCase
{
  const char *name;
  const wchar_t *line;
  bool accepted;
  const wchar_t *sessionId;
  unsigned timeout;
};

void PrintTo(const SessionCase &row, std::ostream *out)
{
  *out << row.name;
}

// A timeout of 60 means none was recognized, while 0 means the parameter was there without a
// readable number. "; timeout=30" stays at 60 because the space prevents the name from matching. A
// semicolon in first place does not end the identifier, so ";x" is taken whole.
const SessionCase kSessionCases[] = {
    {"with_timeout", L"Session: 12345678;timeout=30", true, L"12345678", 30},
    {"without_timeout", L"Session: 12345678", true, L"12345678", 60},
    {"space_before_parameter", L"Session: 12345678; timeout=30", true, L"12345678", 60},
    {"timeout_without_equals", L"Session: 12345678;timeout", false, nullptr, 60},
    {"timeout_equals_first", L"Session: 1;timeout=", true, L"1", 0},
    {"timeout_not_a_number", L"Session: 1;timeout=x", true, L"1", 0},
    {"other_parameters_ignored", L"Session: 1;foo=bar;timeout=45;x", true, L"1", 45},
    {"starts_with_semicolon", L"Session: ;x", true, L";x", 60},
    {"lower_case_name", L"session: abc", true, L"abc", 60},
};

class RtspSessionResponseHeaderParse : public ::testing::TestWithParam<SessionCase>
{
};

TEST_P(RtspSessionResponseHeaderParse, ReadsIdentifierAndTimeout)
{
  const SessionCase &c = GetParam();
  CRtspSessionResponseHeader header;
  ASSERT_EQ(c.accepted, header.Parse(c.line));
  // A refused row ends here, so its identifier and timeout columns are not compared.
  if (!c.accepted)
    return;
  EXPECT_EQ(Text(c.sessionId), Text(header.GetSessionId()));
  EXPECT_EQ(c.timeout, header.GetTimeout());
}

INSTANTIATE_TEST_SUITE_P(, RtspSessionResponseHeaderParse, ::testing::ValuesIn(kSessionCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct MethodsCase
{
  const char *name;
  const wchar_t *value;
  unsigned flags;
};

void PrintTo(const MethodsCase &row, std::ostream *out)
{
  *out << row.name;
}

// The flags are sums of one bit per method. DESCRIBE 0x001, OPTIONS 0x008, PLAY 0x020, SETUP 0x100
// and TEARDOWN 0x400 give 0x529; without PLAY it is 0x509. The names are found without separators
// between them, but only in upper case.
const MethodsCase kMethodsCases[] = {
    {"gstreamer_list",
     L"OPTIONS, DESCRIBE, ANNOUNCE, GET_PARAMETER, PAUSE, PLAY, RECORD, SETUP, SET_PARAMETER, TEARDOWN", 0x77F},
    {"engine_needs", L"OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY", 0x529},
    {"without_play", L"OPTIONS, DESCRIBE, SETUP, TEARDOWN", 0x509},
    {"run_together", L"DESCRIBEPLAYSETUPTEARDOWN", 0x521},
    {"redirect", L"REDIRECT", 0x080},
    {"lower_case_not_listed", L"describe, play", 0},
    {"empty", L"", 0},
};

class RtspMethodsHeaderParse : public ::testing::TestWithParam<MethodsCase>
{
};

TEST_P(RtspMethodsHeaderParse, PublicAndAllowAgree)
{
  const std::wstring value(GetParam().value);
  CRtspPublicResponseHeader publicHeader;
  ASSERT_TRUE(publicHeader.Parse((L"Public: " + value).c_str()));
  CRtspAllowResponseHeader allowHeader;
  ASSERT_TRUE(allowHeader.Parse((L"Allow: " + value).c_str()));
  const unsigned flags = GetParam().flags;
  // Visits the eleven bits from 0x001 to 0x400 one by one, so a bit that is set without being
  // expected fails as well. A method with a higher bit would need a higher limit.
  for (unsigned bit = 1; bit <= 0x400; bit <<= 1)
  {
    EXPECT_EQ((flags & bit) != 0, publicHeader.IsSetFlags(bit)) << "bit " << bit;
    EXPECT_EQ((flags & bit) != 0, allowHeader.IsSetFlags(bit)) << "bit " << bit;
  }
  // A mask of several bits counts as set only when all of them are. For 0x509 the common part with
  // 0x521 is 0x501, so the answer is false.
  EXPECT_EQ((flags & 0x521) == 0x521, publicHeader.IsSetFlags(0x521));
  EXPECT_EQ((flags & 0x001) != 0, publicHeader.IsDefinedDescribeMethod());
  EXPECT_EQ((flags & 0x020) != 0, publicHeader.IsDefinedPlayMethod());
  EXPECT_EQ((flags & 0x100) != 0, allowHeader.IsDefinedSetupMethod());
  EXPECT_EQ((flags & 0x400) != 0, allowHeader.IsDefinedTeardownMethod());
}

INSTANTIATE_TEST_SUITE_P(, RtspMethodsHeaderParse, ::testing::ValuesIn(kMethodsCases),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace

// The headers that share one text-value base stay apart: a copy goes only into the same class,
// and its text is its own.
TEST(RtspTextValueResponseHeader, CopiesOnlyIntoItsOwnClass)
{
  CRtspLocationResponseHeader location;
  ASSERT_TRUE(location.Parse(L"Location: rtsp://other/s"));
  CRtspServerResponseHeader server;
  EXPECT_FALSE(location.CloneInternal(&server));
  EXPECT_EQ(nullptr, server.GetServer());
  CRtspContentBaseResponseHeader base;
  EXPECT_FALSE(location.CloneInternal(&base));

  CRtspLocationResponseHeader copy;
  ASSERT_TRUE(location.CloneInternal(&copy));
  ASSERT_NE(nullptr, copy.GetUri());
  // Compares the pointers: the copy must hold its own buffer, with the equal text checked
  // separately below.
  EXPECT_NE(location.GetUri(), copy.GetUri());
  EXPECT_EQ(std::wstring(L"rtsp://other/s"), copy.GetUri());
  // Parsing another line leaves no text of the earlier one.
  EXPECT_FALSE(copy.Parse(L"Server: x"));
  // The failed Parse is not without effect: a Location header refuses the Server line and has
  // dropped its old URI as well.
  EXPECT_EQ(nullptr, copy.GetUri());
}
