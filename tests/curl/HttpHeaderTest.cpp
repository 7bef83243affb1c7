/*
 * Checks how CHttpHeader splits a line into name and value, how it reports missing parts, and how
 * CHttpHeaderCollection adds, finds and copies headers. A table covers the split, and single tests
 * cover clearing, cloning and name comparison. The rule behind many of the checks is that null
 * means absent, while an empty string is a real name or value.
 */
#include "curl/HttpHeader.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <ostream>
#include <string>

namespace
{
// Makes null comparable as text and keeps it apart from an empty string.
std::wstring Text(const wchar_t *text)
{
  return (text == nullptr) ? L"<null>" : text;
}

struct HeaderLineCase
{
  const char *name;
  const wchar_t *line;
  bool parsed;
  const wchar_t *headerName;
  const wchar_t *headerValue;
};

void PrintTo(const HeaderLineCase &row, std::ostream *out)
{
  *out << row.name;
}

// A line without a colon is kept whole as the value, untrimmed and with an empty name. "CSeq:" is
// refused, yet "Foo:   " is accepted with an empty value: what counts is whether anything follows
// the colon, even blanks.
const HeaderLineCase kHeaderLineCases[] = {
    {"name_and_value", L"CSeq: 2", true, L"CSeq", L"2"},
    {"value_trimmed_both_sides", L"CSeq:2 ", true, L"CSeq", L"2"},
    {"name_keeps_space_before_colon", L"CSeq :  2", true, L"CSeq ", L"2"},
    {"no_colon_is_nameless_whole_line", L"RTSP/1.0 200 OK", true, L"", L"RTSP/1.0 200 OK"},
    {"no_colon_value_not_trimmed", L" a b ", true, L"", L" a b "},
    {"colon_last_has_no_value", L"CSeq:", false, nullptr, nullptr},
    {"leading_colon_gives_empty_name", L":x", true, L"", L"x"},
    {"only_blanks_after_colon_is_empty_value", L"Foo:   ", true, L"Foo", L""},
    {"first_colon_splits_session", L"Session: 1234;timeout=60", true, L"Session", L"1234;timeout=60"},
    {"first_colon_splits_url", L"Location: rtsp://h:554/x", true, L"Location", L"rtsp://h:554/x"},
};

class HttpHeaderParse : public ::testing::TestWithParam<HeaderLineCase>
{
};

TEST_P(HttpHeaderParse, SplitsAtFirstColon)
{
  const HeaderLineCase &c = GetParam();
  CHttpHeader header;
  ASSERT_EQ(c.parsed, header.Parse(c.line));
  if (!c.parsed)
    return;
  EXPECT_EQ(Text(c.headerName), Text(header.GetName()));
  EXPECT_EQ(Text(c.headerValue), Text(header.GetValue()));
  // Holds for the rows with an empty name or value too, so valid means that both are set, not that
  // both have text.
  EXPECT_TRUE(header.IsValid());
}

INSTANTIATE_TEST_SUITE_P(, HttpHeaderParse, ::testing::ValuesIn(kHeaderLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HttpHeader, NewHeaderHasNoNameOrValue)
{
  CHttpHeader header;
  // UINT_MAX stands for an absent string, since 0 is the length of an empty one.
  EXPECT_EQ(UINT_MAX, header.GetNameLength());
  EXPECT_EQ(UINT_MAX, header.GetValueLength());
  EXPECT_FALSE(header.IsValid());
  EXPECT_FALSE(header.Parse(nullptr));
}

TEST(HttpHeader, ParseReplacesWhatWasHeld)
{
  CHttpHeader header;
  ASSERT_TRUE(header.Parse(L"A: 1"));
  // A failed parse still drops the old content, so "A" and "1" cannot be taken for the result of
  // the new line.
  EXPECT_FALSE(header.Parse(L"B:"));
  EXPECT_EQ(nullptr, header.GetName());
  EXPECT_EQ(nullptr, header.GetValue());
}

TEST(HttpHeader, SetValueNullClearsAndInvalidates)
{
  CHttpHeader header;
  ASSERT_TRUE(header.SetName(L"Name"));
  ASSERT_TRUE(header.SetValue(L"Value"));
  EXPECT_EQ(4u, header.GetNameLength());
  EXPECT_EQ(5u, header.GetValueLength());
  EXPECT_TRUE(header.IsValid());
  // Clearing counts as success, although the header is no longer valid afterwards.
  EXPECT_TRUE(header.SetValue(nullptr));
  EXPECT_EQ(nullptr, header.GetValue());
  EXPECT_FALSE(header.IsValid());
}

TEST(HttpHeader, CloneIsIndependentCopy)
{
  CHttpHeader header;
  ASSERT_TRUE(header.Parse(L"Content-Type: application/sdp"));
  std::unique_ptr<CHttpHeader> copy(header.Clone());
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(header.GetName(), copy->GetName());
  EXPECT_EQ(std::wstring(L"Content-Type"), copy->GetName());
  EXPECT_EQ(std::wstring(L"application/sdp"), copy->GetValue());
  // Changing the original after cloning shows that the copy does not share its value.
  ASSERT_TRUE(header.SetValue(L"text/plain"));
  EXPECT_EQ(std::wstring(L"application/sdp"), copy->GetValue());
}

TEST(HttpHeader, HeaderNamesCompareIgnoringAsciiCaseOnly)
{
  EXPECT_EQ(0, CompareHeaderNames(L"CSeq", L"cseq"));
  EXPECT_EQ(0, CompareHeaderNames(L"content-LENGTH", L"Content-Length"));
  // The trailing space counts. Parse keeps a space before the colon, so a header sent as "CSeq :
  // 2" does not match the name "CSeq".
  EXPECT_NE(0, CompareHeaderNames(L"CSeq ", L"CSeq"));
  // Only ASCII letters fold: U+00C9 and U+00E9 stay different.
  EXPECT_NE(0, CompareHeaderNames(L"\u00C9", L"\u00E9"));
  // Null sorts after any text, and swapping the arguments flips the sign.
  EXPECT_GT(CompareHeaderNames(nullptr, L"a"), 0);
  EXPECT_LT(CompareHeaderNames(L"a", nullptr), 0);
}

TEST(HttpHeaderCollection, AddHeaderLineAddsParsedHeadersOnly)
{
  CHttpHeaderCollection headers;
  EXPECT_FALSE(headers.AddHeaderLine(nullptr));
  // A line that cannot be parsed adds nothing, so the count stays 0.
  EXPECT_FALSE(headers.AddHeaderLine(L"Foo:"));
  EXPECT_EQ(0u, headers.Count());

  ASSERT_TRUE(headers.AddHeaderLine(L"a: b"));
  CHttpHeader *found = headers.Find(L"a", &kMatchCase);
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(std::wstring(L"b"), found->GetValue());
  EXPECT_EQ(nullptr, headers.Find(L"A", &kMatchCase));
  // The same pointer comes back, so Find gives access to the stored header and not to a copy.
  EXPECT_EQ(found, headers.Find(L"A", &kIgnoreCase));
}

TEST(HttpHeaderCollection, AddHeaderAndCopies)
{
  CHttpHeaderCollection headers;
  ASSERT_TRUE(headers.AddHeader(L"Server", L"test"));
  ASSERT_TRUE(headers.AddHeader(L"Date", L"today"));

  CHttpHeaderCollection copies;
  ASSERT_TRUE(copies.AppendCopies(&headers));
  ASSERT_EQ(2u, copies.Count());
  // Different addresses show that the second collection holds headers of its own.
  EXPECT_NE(headers.ItemAt(1), copies.ItemAt(1));
  EXPECT_EQ(std::wstring(L"today"), copies.Find(L"Date", &kMatchCase)->GetValue());
}
} // namespace
