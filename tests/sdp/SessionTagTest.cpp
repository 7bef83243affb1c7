// One line at a time: the generic line read, the factory's choice of class, and the session-level
// line classes (v=, o=, s=, i=, c=).

#include "SdpTestHelpers.h"

#include "sdp/SessionTagFactory.h"

#include <gtest/gtest.h>

#include <climits>

using sdptest::Text;

namespace
{
// Marks rows that pass their full string length. The test replaces it before calling Parse, so the
// parser never receives it.
constexpr unsigned kWholeText = UINT_MAX;

struct LineCase
{
  const char *name;
  const wchar_t *text;
  unsigned length; // kWholeText: the string length
  // Counts the letter, the equals sign, the value and the line end if one was taken. 0 means the
  // line was refused.
  unsigned consumed;
  const wchar_t *lineTag;
  // Null when there is no value, both for a refused line and for an accepted one such as "x=".
  const wchar_t *content;
};

// In "s=a b\r\nt=0" the read takes 2 + 3 + 2 = 7 characters, so the next line starts at the t.
// CRLF and LFCR are one end each, but of LF LF just the first is taken. A line without a value
// stops after its 2 characters and leaves the line end to the next read. The equals sign must be
// the second character, and the first may not be a line end, which is why "\n=x\n" gives 0.
const LineCase kLineCases[] = {
  {"lf_end_consumed", L"v=0\ns=x", kWholeText, 4, L"v", L"0"},
  {"crlf_end_consumed", L"s=a b\r\nt=0", kWholeText, 7, L"s", L"a b"},
  {"lfcr_is_one_end", L"s=a\n\rt=0", kWholeText, 5, L"s", L"a"},
  {"lflf_is_two_ends", L"s=a\n\nt=0", kWholeText, 4, L"s", L"a"},
  {"last_line_without_end", L"s=abc", kWholeText, 5, L"s", L"abc"},
  {"letter_only_leaves_line_end", L"s=\nt=0", kWholeText, 2, L"s", nullptr},
  {"letter_only_at_end", L"x=", kWholeText, 2, L"x", nullptr},
  {"value_may_hold_equals", L"a=x=y\n", kWholeText, 6, L"a", L"x=y"},
  {"length_bounds_the_line", L"s=abcdef", 4, 4, L"s", L"ab"},
  {"no_equals", L"sx=1\n", kWholeText, 0, nullptr, nullptr},
  {"leading_space", L" s=x\n", kWholeText, 0, nullptr, nullptr},
  {"byte_order_mark", L"\xFEFFv=0\n", kWholeText, 0, nullptr, nullptr},
  {"empty_line_before_equals", L"\n=x\n", kWholeText, 0, nullptr, nullptr},
  {"one_character", L"v", kWholeText, 0, nullptr, nullptr},
};

class GenericLine : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(GenericLine, ReadsLetterAndValue)
{
  const LineCase &row = GetParam();
  // With an explicit length the string goes on beyond it: 4 characters of "s=abcdef" must give the
  // value "ab".
  const unsigned length = (row.length == kWholeText) ? static_cast<unsigned>(std::wcslen(row.text)) : row.length;
  CSessionTag tag;
  EXPECT_EQ(row.consumed, tag.Parse(row.text, length));
  EXPECT_EQ(Text(row.lineTag), Text(tag.GetLineTag()));
  EXPECT_EQ(Text(row.content), Text(tag.GetTagContent()));
  // The generic class sets the line letter but no tag. A tag is what the specialised classes add,
  // so null here tells that nobody has interpreted the value.
  EXPECT_EQ(nullptr, tag.GetTag());
}

INSTANTIATE_TEST_SUITE_P(, GenericLine, ::testing::ValuesIn(kLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(GenericLineState, ParseReplacesEarlierContentAndComparesExactly)
{
  CSessionTag tag;
  ASSERT_EQ(4u, tag.Parse(L"s=a\n", 4));
  EXPECT_TRUE(tag.IsLineTag(L"s"));
  EXPECT_FALSE(tag.IsLineTag(L"S"));
  EXPECT_FALSE(tag.IsLineTag(nullptr));
  // IsTag looks at the tag, which a generic line does not have, and so it fails even for the
  // line's own letter.
  EXPECT_FALSE(tag.IsTag(L"s"));
  // A refused line must also clear what the earlier successful read stored, or the caller would
  // see the old "s" and "a".
  EXPECT_EQ(0u, tag.Parse(L"bad", 3));
  EXPECT_EQ(nullptr, tag.GetLineTag());
  EXPECT_EQ(nullptr, tag.GetTagContent());
  EXPECT_EQ(0u, tag.Parse(nullptr, 10));
}

struct FactoryCase
{
  const char *name;
  const wchar_t *text;
  // 0 together with a returned tag means that the line was recognised but refused.
  unsigned consumed;
  bool returnsTag;
  const wchar_t *lineTag;
  // Null for a plain CSessionTag. For attributes it names the kind, while lineTag is "a" for all
  // of them.
  const wchar_t *tag;
};

// The returned pointer alone does not mean success. "o=- 1 1 IN IP4\n" lacks the address, so the
// caller gets a plain tag with letter o and a consumed count of 0; just text that is no line at
// all, such as "xyz\n", gives null. An unknown letter is accepted as a plain tag, and with an
// empty value it consumes 2 characters and leaves the LF unread.
const FactoryCase kFactoryCases[] = {
  {"version", L"v=0\n", 4, true, L"v", L"v"},
  {"origin", L"o=- 1 1 IN IP4 h\n", 17, true, L"o", L"o"},
  {"name", L"s=x\n", 4, true, L"s", L"s"},
  {"information", L"i=x\n", 4, true, L"i", L"i"},
  {"connection", L"c=IN IP4 h\n", 11, true, L"c", L"c"},
  {"media", L"m=video 0 RTP/AVP 33\n", 21, true, L"m", L"m"},
  {"control", L"a=control:x\n", 12, true, L"a", L"a_control"},
  {"rtpmap", L"a=rtpmap:96 H264/90000\n", 23, true, L"a", L"a_rtpmap"},
  {"property", L"a=recvonly\n", 11, true, L"a", L"a_b"},
  {"plain_attribute", L"a=fmtp:96 x\n", 12, true, L"a", L"au"},
  {"unknown_letter_read", L"t=0 0\n", 6, true, L"t", nullptr},
  {"unknown_letter_empty_value", L"b=\n", 2, true, L"b", nullptr},
  {"known_letter_refused_gives_plain_tag", L"o=- 1 1 IN IP4\n", 0, true, L"o", nullptr},
  {"empty_value_of_known_letter", L"s=\n", 0, true, L"s", nullptr},
  {"attribute_without_name", L"a=:x\n", 0, true, L"a", nullptr},
  {"not_a_line", L"xyz\n", 0, false, nullptr, nullptr},
};

class FactoryChoice : public ::testing::TestWithParam<FactoryCase>
{
};

TEST_P(FactoryChoice, PicksClassByLetter)
{
  const FactoryCase &row = GetParam();
  const CSessionTagFactory factory;
  // A start value that no row expects, so the test notices if the factory leaves the output
  // untouched, also when it refuses the line.
  unsigned consumed = 99;
  // The caller owns the returned tag and has to delete it.
  std::unique_ptr<CSessionTag> tag(
    factory.CreateSessionTag(row.text, static_cast<unsigned>(std::wcslen(row.text)), &consumed));
  EXPECT_EQ(row.consumed, consumed);
  ASSERT_EQ(row.returnsTag, tag != nullptr);
  if (tag == nullptr)
    return;
  EXPECT_EQ(Text(row.lineTag), Text(tag->GetLineTag()));
  EXPECT_EQ(Text(row.tag), Text(tag->GetTag()));
}

INSTANTIATE_TEST_SUITE_P(, FactoryChoice, ::testing::ValuesIn(kFactoryCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FactoryArguments, RefusesMissingArguments)
{
  const CSessionTagFactory factory;
  unsigned consumed = 99;
  EXPECT_EQ(nullptr, factory.CreateSessionTag(nullptr, 4, &consumed));
  EXPECT_EQ(0u, consumed);
  consumed = 99;
  EXPECT_EQ(nullptr, factory.CreateSessionTag(L"v=0", 0, &consumed));
  EXPECT_EQ(0u, consumed);
  // Without a place for the consumed count the factory returns null even for a valid line, since
  // the caller could not tell how far to advance.
  EXPECT_EQ(nullptr, factory.CreateSessionTag(L"v=0", 3, nullptr));
}

struct OriginCase
{
  const char *name;
  const wchar_t *line;
  bool accepted;
  const wchar_t *userName;
  const wchar_t *sessionId;
  unsigned version;
  const wchar_t *networkType;
  const wchar_t *addressType;
  const wchar_t *address;
  // Each flag comes from an exact comparison with "-", "IN", "IP4" or "IP6", in this order.
  bool notSpecified, internet, ipv4, ipv6;
};

// The line is cut at its first five spaces and the rest is the address, so "a b" stays whole. No
// field may be empty: a double space makes an empty session id and a leading space an empty user
// name. The session id stays text because values like 8843925413617702309 do not fit 32 bits. The
// version is a number that stops at 2147483647 for larger input and is 0 for text that is not
// numeric.
const OriginCase kOriginCases[] = {
  {"anonymous_ipv4", L"o=- 1 1 IN IP4 10.0.0.1", true, L"-", L"1", 1, L"IN", L"IP4", L"10.0.0.1", true, true, true, false},
  {"named_ipv6", L"o=user 1 2 IN IP6 ::1", true, L"user", L"1", 2, L"IN", L"IP6", L"::1", false, true, false, true},
  {"long_session_id_kept_as_text", L"o=- 8843925413617702309 1 IN IP4 127.0.0.1", true, L"-",
   L"8843925413617702309", 1, L"IN", L"IP4", L"127.0.0.1", true, true, true, false},
  {"version_saturates", L"o=- 1 99999999999 IN IP4 h", true, L"-", L"1", 2147483647, L"IN", L"IP4", L"h", true,
   true, true, false},
  {"version_not_numeric", L"o=- 1 x IN IP4 h", true, L"-", L"1", 0, L"IN", L"IP4", L"h", true, true, true, false},
  {"address_keeps_spaces", L"o=- 1 1 IN IP4 a b", true, L"-", L"1", 1, L"IN", L"IP4", L"a b", true, true, true, false},
  {"comparison_is_case_sensitive", L"o=-- 1 1 in ip4 h", true, L"--", L"1", 1, L"in", L"ip4", L"h", false, false,
   false, false},
  {"five_fields", L"o=- 1 1 IN IP4", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, false, false, false, false},
  {"empty_address", L"o=- 1 1 IN IP4 ", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, false, false, false, false},
  {"double_space", L"o=-  1 1 IN IP4 h", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, false, false, false, false},
  {"leading_space", L"o= - 1 1 IN IP4 h", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, false, false, false, false},
  {"empty_value", L"o=", false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, false, false, false, false},
};

class OriginLine : public ::testing::TestWithParam<OriginCase>
{
};

TEST_P(OriginLine, SplitsFieldsAndSetsFlags)
{
  const OriginCase &row = GetParam();
  COrigin origin;
  const unsigned length = static_cast<unsigned>(std::wcslen(row.line));
  // Success consumes the complete line, and refusal is reported as 0. The ASSERT keeps the field
  // checks from running on a line with the wrong outcome.
  ASSERT_EQ(row.accepted ? length : 0u, origin.Parse(row.line, length));
  if (!row.accepted)
  {
    // A refused line leaves no half-filled object: neither the first field, which could have been
    // split off before the fault was met, nor the tag is set.
    EXPECT_EQ(nullptr, origin.GetUserName());
    EXPECT_EQ(nullptr, origin.GetTag());
    return;
  }
  EXPECT_TRUE(origin.IsTag(L"o"));
  EXPECT_EQ(Text(row.userName), Text(origin.GetUserName()));
  EXPECT_EQ(Text(row.sessionId), Text(origin.GetSessionId()));
  EXPECT_EQ(row.version, origin.GetVersion());
  EXPECT_EQ(Text(row.networkType), Text(origin.GetNetworkType()));
  EXPECT_EQ(Text(row.addressType), Text(origin.GetAddressType()));
  EXPECT_EQ(Text(row.address), Text(origin.GetAddress()));
  EXPECT_EQ(row.notSpecified, origin.IsUserNameNotSpecified());
  EXPECT_EQ(row.internet, origin.IsNetworkTypeInternet());
  EXPECT_EQ(row.ipv4, origin.IsAddressTypeIPv4());
  EXPECT_EQ(row.ipv6, origin.IsAddressTypeIPv6());
}

INSTANTIATE_TEST_SUITE_P(, OriginLine, ::testing::ValuesIn(kOriginCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct ConnectionCase
{
  const char *name;
  const wchar_t *line;
  bool accepted;
  const wchar_t *networkType;
  const wchar_t *addressType;
  const wchar_t *address;
  // There is no IPv6 flag as in OriginCase. For "IP6" ipv4 is merely false, as for any unknown
  // type, so the address type text must be read to tell them apart.
  bool internet, ipv4;
};

// The suffix "/127/3" is not split off but remains in the address, so whoever wants to use the
// address has to handle it. Empty fields are refused as in the origin line.
const ConnectionCase kConnectionCases[] = {
  {"multicast_with_ttl_and_count", L"c=IN IP4 224.2.1.1/127/3", true, L"IN", L"IP4", L"224.2.1.1/127/3", true, true},
  {"ipv6_has_no_bit", L"c=IN IP6 ff15::101", true, L"IN", L"IP6", L"ff15::101", true, false},
  {"case_sensitive", L"c=in ip4 h", true, L"in", L"ip4", L"h", false, false},
  {"address_missing", L"c=IN IP4", false, nullptr, nullptr, nullptr, false, false},
  {"address_empty", L"c=IN IP4 ", false, nullptr, nullptr, nullptr, false, false},
  {"double_space", L"c=IN  IP4 h", false, nullptr, nullptr, nullptr, false, false},
};

class ConnectionLine : public ::testing::TestWithParam<ConnectionCase>
{
};

TEST_P(ConnectionLine, SplitsFieldsAndSetsFlags)
{
  const ConnectionCase &row = GetParam();
  CConnectionData connection;
  const unsigned length = static_cast<unsigned>(std::wcslen(row.line));
  ASSERT_EQ(row.accepted ? length : 0u, connection.Parse(row.line, length));
  if (!row.accepted)
    return;
  EXPECT_TRUE(connection.IsTag(L"c"));
  EXPECT_EQ(Text(row.networkType), Text(connection.GetNetworkType()));
  EXPECT_EQ(Text(row.addressType), Text(connection.GetAddressType()));
  EXPECT_EQ(Text(row.address), Text(connection.GetConnectionAddress()));
  EXPECT_EQ(row.internet, connection.IsNetworkTypeInternet());
  EXPECT_EQ(row.ipv4, connection.IsAddressTypeIPv4());
}

INSTANTIATE_TEST_SUITE_P(, ConnectionLine, ::testing::ValuesIn(kConnectionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SessionLevelLines, VersionNameAndInformationTakeAnyValue)
{
  CProtocolVersion version;
  EXPECT_EQ(5u, version.Parse(L"v=abc", 5));
  // A value that is not numeric is accepted and reads as 0, so the number cannot tell "v=abc" from
  // "v=0".
  EXPECT_EQ(0u, version.GetVersion());
  EXPECT_EQ(4u, version.Parse(L"v=12", 4));
  EXPECT_EQ(12u, version.GetVersion());
  EXPECT_EQ(0u, version.Parse(L"s=12", 4)) << "another letter";

  CSessionName name;
  // The value begins right after the equals sign: 2 + 10 = 12 characters, with the leading space
  // and the colon kept as text.
  EXPECT_EQ(12u, name.Parse(L"s= any: text", 12));
  EXPECT_EQ(std::wstring(L" any: text"), Text(name.GetSessionName()));
  // An empty name is refused, and the name from the previous call is gone as well.
  EXPECT_EQ(0u, name.Parse(L"s=\n", 3));
  EXPECT_EQ(nullptr, name.GetSessionName());

  CSessionInformation information;
  // The count is 2 + 11 + 1 = 14 with the LF, which is consumed but does not become part of the
  // value.
  EXPECT_EQ(14u, information.Parse(L"i=rtsp-server\n", 14));
  EXPECT_EQ(std::wstring(L"rtsp-server"), Text(information.GetSessionInformation()));
  EXPECT_TRUE(information.IsTag(L"i"));
}
} // namespace
