// The two rules of a message head: where a line ends (also when its end has not arrived yet) and
// where a header line splits into name and value.

#include "curl/HeaderLine.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// All positions are offsets from the start of the buffer, not from the search start: end is the
// first byte of the line end, next the first byte after it. Searching "ab\r\ncd\r\n" from 4 gives
// 6 and 8, not 2 and 4.
struct LineEndCase
{
  const char *name;
  std::string bytes;
  unsigned at;
  bool found;
  unsigned end;
  unsigned next;
};

class HeaderLineEnd : public ::testing::TestWithParam<LineEndCase>
{
};

TEST_P(HeaderLineEnd, FindsTheLineEndAndWhatFollowsIt)
{
  const LineEndCase &testCase = GetParam();
  // No row expects 99, so an output that was left unwritten fails the comparison.
  unsigned end = 99;
  unsigned next = 99;
  const bool found = FindHeaderLineEnd(reinterpret_cast<const unsigned char *>(testCase.bytes.data()),
                                       static_cast<unsigned>(testCase.bytes.size()), testCase.at, end, next);
  ASSERT_EQ(found, testCase.found);
  // The positions in the rows without a line end are fillers and are not compared.
  if (!found)
    return;
  EXPECT_EQ(end, testCase.end);
  EXPECT_EQ(next, testCase.next);
}

// A CR as the last byte is not yet a line end, because an LF may follow in the next block; taking
// it early would turn that LF into an extra empty line. An LF as the last byte is accepted at
// once.
const LineEndCase kLineEnds[] = {
    {"cr_lf", "ab\r\ncd", 0, true, 2, 4},
    {"lf_cr", "ab\n\rcd", 0, true, 2, 4},
    {"lone_lf", "ab\ncd", 0, true, 2, 3},
    {"lone_cr", "ab\rcd", 0, true, 2, 3},
    {"cr_cr_is_two", "ab\r\rcd", 0, true, 2, 3},
    {"lf_lf_is_two", "ab\n\ncd", 0, true, 2, 3},
    {"from_the_middle", "ab\r\ncd\r\n", 4, true, 6, 8},
    {"empty_line", "\r\nx", 0, true, 0, 2},
    {"lf_as_last_byte", "ab\n", 0, true, 2, 3},
    {"cr_as_last_byte_may_become_cr_lf", "ab\r", 0, false, 0, 0},
    {"no_line_end", "abc", 0, false, 0, 0},
    {"nothing_left", "ab\r\n", 4, false, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(, HeaderLineEnd, ::testing::ValuesIn(kLineEnds), [](const auto &info) { return std::string(info.param.name); });

struct SplitCase
{
  const char *name;
  std::wstring line;
  bool hasColon;
  std::wstring headerName;
  std::wstring value;
  // Tells "Foo:" from "Foo: \t", which both have an empty value.
  bool colonIsLast;
};

class HeaderLineSplit : public ::testing::TestWithParam<SplitCase>
{
};

TEST_P(HeaderLineSplit, SplitsAtTheFirstColonAndTrimsTheValue)
{
  const SplitCase &testCase = GetParam();
  const CHeaderLineSplit split = SplitHeaderLine(testCase.line.c_str(), static_cast<unsigned>(testCase.line.size()));
  ASSERT_EQ(split.hasColon, testCase.hasColon);
  if (!split.hasColon)
    return;
  EXPECT_EQ(testCase.line.substr(0, split.nameLength), testCase.headerName);
  // The value runs from valueStart up to but not including valueEnd. For "CSeq :  2 " the name
  // length is 5, with its space, and the value lies between 8 and 9.
  EXPECT_EQ(testCase.line.substr(split.valueStart, split.valueEnd - split.valueStart), testCase.value);
  EXPECT_EQ(split.colonIsLast, testCase.colonIsLast);
}

const SplitCase kSplits[] = {
    {"plain", L"CSeq: 2", true, L"CSeq", L"2", false},
    {"name_kept_with_its_space", L"CSeq :  2 ", true, L"CSeq ", L"2", false},
    {"only_the_first_colon_splits", L"Location: rtsp://h:554/x", true, L"Location", L"rtsp://h:554/x", false},
    {"empty_name", L": x", true, L"", L"x", false},
    {"colon_last", L"Foo:", true, L"Foo", L"", true},
    {"only_space_after_the_colon", L"Foo: \t", true, L"Foo", L"", false},
    {"no_colon", L"RTSP/1.0 200 OK", false, L"", L"", false},
};

INSTANTIATE_TEST_SUITE_P(, HeaderLineSplit, ::testing::ValuesIn(kSplits), [](const auto &info) { return std::string(info.param.name); });
} // namespace
