#include "common/StringHelpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
// The text of a returned block (nullopt for null), freeing the block.
std::optional<std::wstring> Take(wchar_t *text)
{
  CWideString owner(text);
  if (owner == nullptr)
    return std::nullopt;
  return std::wstring(owner.Get());
}

std::optional<std::string> TakeNarrow(char *text)
{
  CNarrowString owner(text);
  if (owner == nullptr)
    return std::nullopt;
  return std::string(owner.Get());
}

const std::optional<std::wstring> kNull = std::nullopt;

// ---- formatting

TEST(AllocFormatted, TakesWideStringsAndSystemNumberFormats)
{
  EXPECT_EQ(L"Velmora_Protocol_Rtsp: ParseUrl(): url: rtsp://h/x",
            Take(AllocFormatted(L"%s: %s: url: %s", L"Velmora_Protocol_Rtsp", L"ParseUrl()", L"rtsp://h/x")));
  EXPECT_EQ(L"End, Fail, result: 0x80004005",
            Take(AllocFormatted(L"End, Fail, result: 0x%08X", static_cast<unsigned>(E_FAIL))));
  EXPECT_EQ(L"from position: 18446744073709551615, result: -1",
            Take(AllocFormatted(L"from position: %llu, result: %lld", ~0ULL, -1LL)));
  EXPECT_EQ(L"", Take(AllocFormatted(L"")));
  EXPECT_EQ(kNull, Take(AllocFormatted(nullptr)));
}

TEST(AllocFormatted, SizesLongTextExactly)
{
  const std::wstring part(3000, L'q');
  const std::optional<std::wstring> text = Take(AllocFormatted(L"<%s|%s>", part.c_str(), part.c_str()));
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(6003u, text->size());
  EXPECT_EQ(L'>', text->back());
}

TEST(AllocFormatted, RefusedAllocationGivesNull)
{
  PlatformFailAllocationAfter(0);
  EXPECT_EQ(kNull, Take(AllocFormatted(L"%s", L"x")));
  PlatformFailAllocationAfter(0);
  EXPECT_EQ(kNull, Take(DuplicateString(L"x")));
  PlatformFailAllocationAfter(-1);
}

TEST(FormatGuid, GivesBracedUpperCaseText)
{
  const GUID guid = {0xDEADBEEF, 0x0001, 0xABCD, {0x80, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0xFF}};
  EXPECT_EQ(L"{DEADBEEF-0001-ABCD-8000-0102030405FF}", Take(FormatGuid(guid)));
}

// ---- null arguments

TEST(NullArguments, GiveTheNeutralResult)
{
  EXPECT_EQ(kNull, Take(DuplicateString(nullptr)));
  EXPECT_EQ(nullptr, WideToNarrow(nullptr));
  EXPECT_EQ(nullptr, NarrowToWide(nullptr));
  EXPECT_EQ(nullptr, Utf8ToWide(nullptr));
  EXPECT_EQ(nullptr, SkipWhitespace(nullptr));
  EXPECT_EQ(kNull, Take(TrimLeftCopy(nullptr)));
  EXPECT_EQ(kNull, Take(TrimCopy(nullptr)));
  EXPECT_EQ(kNull, Take(ReverseCopy(nullptr)));
  EXPECT_FALSE(EndsWithSlash(nullptr));
  EXPECT_EQ(-1, FindSubstring(nullptr, 3, L"a", 1));
  EXPECT_EQ(-1, FindSubstring(L"abc", 3, nullptr, 1));
  EXPECT_EQ(kNull, Take(CopyTail(nullptr, 0)));
  EXPECT_EQ(kNull, Take(CopyRange(nullptr, 0, 1)));
  EXPECT_EQ(nullptr, CopyNarrowPrefix(nullptr, 4));
  EXPECT_EQ(-1, FindLineEnd(nullptr, 4).position);
  EXPECT_EQ(kNull, Take(ReplaceWithLineFeed(nullptr, L"\r")));
  EXPECT_EQ(kNull, Take(ReplaceWithLineFeed(L"a\rb", nullptr)));
  EXPECT_EQ(5, ParseDecimal(nullptr, 5));
  EXPECT_FALSE(IsCompleteUrl(nullptr));
  EXPECT_EQ(kNull, Take(CombineUrl(nullptr, L"x")));
  EXPECT_EQ(kNull, Take(CombineUrl(L"rtsp://h/", nullptr)));
  EXPECT_EQ(kNull, Take(MaskUrlPassword(nullptr)));
  unsigned char *bytes = nullptr;
  unsigned count = 0;
  EXPECT_EQ(E_POINTER, DecodeHexString(nullptr, 2, &bytes, &count));
  EXPECT_EQ(E_POINTER, DecodeHexString(L"00", 2, nullptr, &count));
  EXPECT_EQ(E_POINTER, DecodeHexString(L"00", 2, &bytes, nullptr));
}

// ---- trimming and reversing

struct TrimCase
{
  const char *name;
  const wchar_t *text;
  const wchar_t *trimmed;
  const wchar_t *trimmedLeft;
};

const TrimCase kTrimCases[] = {
    {"all_four_whitespace_kinds", L" \tabc\r\n", L"abc", L"abc\r\n"},
    {"only_spaces_give_empty", L"   ", L"", L""},
    {"empty", L"", L"", L""},
    {"inner_whitespace_kept", L"\ta b\t", L"a b", L"a b\t"},
    {"vertical_tab_is_not_whitespace", L"\vx\f", L"\vx\f", L"\vx\f"},
    {"nothing_to_trim", L"abc", L"abc", L"abc"},
};

class Trim : public ::testing::TestWithParam<TrimCase>
{
};

TEST_P(Trim, CutsOnlyTheWhitespaceSet)
{
  const TrimCase &c = GetParam();
  EXPECT_EQ(c.trimmed, Take(TrimCopy(c.text)));
  EXPECT_EQ(c.trimmedLeft, Take(TrimLeftCopy(c.text)));
  EXPECT_STREQ(c.trimmedLeft, SkipWhitespace(c.text));
}

INSTANTIATE_TEST_SUITE_P(, Trim, ::testing::ValuesIn(kTrimCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReverseCopy, ReversesAndEndsWithSlashLooksAtTheEnd)
{
  EXPECT_EQ(L"cba", Take(ReverseCopy(L"abc")));
  EXPECT_EQ(L"", Take(ReverseCopy(L"")));
  EXPECT_TRUE(EndsWithSlash(L"rtsp://h/s/"));
  EXPECT_FALSE(EndsWithSlash(L"rtsp://h/s"));
  EXPECT_FALSE(EndsWithSlash(L""));
}

// ---- comparing and searching

struct CompareCase
{
  const char *name;
  const wchar_t *a;
  const wchar_t *b;
  int result;
};

const CompareCase kCompareCases[] = {
    {"equal", L"abc", L"abc", 0},
    {"both_null", nullptr, nullptr, 0},
    {"null_sorts_last", nullptr, L"a", 1},
    {"null_sorts_last_reversed", L"a", nullptr, -1},
    {"null_after_empty", L"", nullptr, -1},
    {"prefix_first", L"ab", L"abc", -1},
    {"ordinal_case", L"B", L"a", -1},
    {"code_units_unsigned", L"\xFF00", L"a", 1},
};

class Compare : public ::testing::TestWithParam<CompareCase>
{
};

TEST_P(Compare, IsOrdinalWithNullLast)
{
  EXPECT_EQ(GetParam().result, CompareStrings(GetParam().a, GetParam().b));
}

INSTANTIATE_TEST_SUITE_P(, Compare, ::testing::ValuesIn(kCompareCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct FindCase
{
  const char *name;
  const wchar_t *text;
  unsigned textLength;
  const wchar_t *pattern;
  unsigned patternLength;
  int index;
};

const FindCase kFindCases[] = {
    {"found", L"RTSP/1.0 200", 12, L"200", 3, 9},
    {"first_of_two", L"abab", 4, L"ab", 2, 0},
    {"absent", L"abc", 3, L"x", 1, -1},
    {"beyond_given_length", L"abcdef", 3, L"de", 2, -1},
    {"across_given_length", L"abcdef", 4, L"de", 2, -1},
    {"stops_at_terminator", L"ab\0cd", 5, L"cd", 2, -1},
    {"empty_text", L"", 0, L"a", 1, -1},
};

class Find : public ::testing::TestWithParam<FindCase>
{
};

TEST_P(Find, GivesFirstIndexWithinTheLength)
{
  const FindCase &c = GetParam();
  EXPECT_EQ(c.index, FindSubstring(c.text, c.textLength, c.pattern, c.patternLength));
}

INSTANTIATE_TEST_SUITE_P(, Find, ::testing::ValuesIn(kFindCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- copying parts

struct RangeCase
{
  const char *name;
  const wchar_t *text;
  unsigned start;
  unsigned length;
  std::optional<std::wstring> range;
  std::optional<std::wstring> tail;
};

const RangeCase kRangeCases[] = {
    {"range_clipped_to_end", L"abcdef", 2, 100, L"cdef", L"cdef"},
    {"range_inside", L"abcdef", 1, 2, L"bc", L"bcdef"},
    {"whole_from_zero", L"abc", 0, 3, L"abc", L"abc"},
    {"start_at_end", L"abc", 3, 1, std::nullopt, std::nullopt},
    {"start_past_end", L"abc", 7, 1, std::nullopt, std::nullopt},
    {"zero_length", L"abc", 0, 0, std::nullopt, L"abc"},
    {"empty_text", L"", 0, 1, std::nullopt, std::nullopt},
};

class Range : public ::testing::TestWithParam<RangeCase>
{
};

TEST_P(Range, CopiesWhatLiesInside)
{
  const RangeCase &c = GetParam();
  EXPECT_EQ(c.range, Take(CopyRange(c.text, c.start, c.length)));
  EXPECT_EQ(c.tail, Take(CopyTail(c.text, c.start)));
}

INSTANTIATE_TEST_SUITE_P(, Range, ::testing::ValuesIn(kRangeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CopyNarrowPrefix, CopiesAtMostTheMaximum)
{
  EXPECT_EQ("RTSP", TakeNarrow(CopyNarrowPrefix("RTSP/1.0", 4)));
  EXPECT_EQ("ab", TakeNarrow(CopyNarrowPrefix("ab", 100)));
  EXPECT_EQ(std::nullopt, TakeNarrow(CopyNarrowPrefix("", 4)));
  EXPECT_EQ(std::nullopt, TakeNarrow(CopyNarrowPrefix("ab", 0)));
}

// ---- lines

struct LineEndCase
{
  const char *name;
  const wchar_t *text;
  unsigned length;
  int position;
  int terminatorLength;
};

const LineEndCase kLineEndCases[] = {
    {"cr_lf_is_one", L"ab\r\ncd", 6, 2, 2},
    {"lf_cr_is_one", L"ab\n\rcd", 6, 2, 2},
    {"lf_lf_is_two", L"ab\n\ncd", 6, 2, 1},
    {"cr_cr_is_two", L"ab\r\rcd", 6, 2, 1},
    {"lone_cr", L"ab\rcd", 5, 2, 1},
    {"none", L"abc", 3, -1, 0},
    {"zero_length", L"\r\n", 0, -1, 0},
    {"pair_cut_by_length", L"ab\r\n", 3, 2, 1},
    {"terminator_beyond_length", L"abc\r\n", 3, -1, 0},
};

class LineEndSearch : public ::testing::TestWithParam<LineEndCase>
{
};

TEST_P(LineEndSearch, FindsTerminatorWithinTheLength)
{
  const LineEndCase &c = GetParam();
  const LineEnd end = FindLineEnd(c.text, c.length);
  EXPECT_EQ(c.position, end.position);
  EXPECT_EQ(c.terminatorLength, end.terminatorLength);
}

INSTANTIATE_TEST_SUITE_P(, LineEndSearch, ::testing::ValuesIn(kLineEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct ReplaceCase
{
  const char *name;
  const wchar_t *text;
  const wchar_t *pattern;
  const wchar_t *result;
};

const ReplaceCase kReplaceCases[] = {
    {"cr_becomes_lf", L"a\r\nb", L"\r", L"a\n\nb"},
    {"double_lf_becomes_one", L"a\n\nb", L"\n\n", L"a\nb"},
    {"odd_run_keeps_one_extra", L"a\n\n\nb", L"\n\n", L"a\n\nb"},
    {"no_occurrence", L"abc", L"\r", L"abc"},
    {"only_pattern", L"\r\r", L"\r", L"\n\n"},
    {"empty_text", L"", L"\r", L""},
};

class Replace : public ::testing::TestWithParam<ReplaceCase>
{
};

TEST_P(Replace, PutsOneLineFeedPerOccurrence)
{
  EXPECT_EQ(GetParam().result, Take(ReplaceWithLineFeed(GetParam().text, GetParam().pattern)));
}

INSTANTIATE_TEST_SUITE_P(, Replace, ::testing::ValuesIn(kReplaceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReplaceWithLineFeed, BothPassesNormaliseEveryLineEnd)
{
  CWideString first(ReplaceWithLineFeed(L"v=0\r\no=x\n\rs=y\rt=0\n", L"\r"));
  EXPECT_EQ(L"v=0\no=x\ns=y\nt=0\n", Take(ReplaceWithLineFeed(first, L"\n\n")));
  EXPECT_EQ(kNull, Take(ReplaceWithLineFeed(L"abc", L"")));
}

// ---- numbers

struct DecimalCase
{
  const char *name;
  const wchar_t *text;
  int result; // with default 5
};

const DecimalCase kDecimalCases[] = {
    {"plain", L"20000", 20000},
    {"zero_is_a_value", L"0", 0},
    {"leading_whitespace_and_sign", L"  -7", -7},
    {"plus_sign", L"+12", 12},
    {"trailing_text_ignored", L"12abc", 12},
    {"no_digits", L"abc", 5},
    {"empty", L"", 5},
    {"all_whitespace", L" \t ", 5},
    {"saturates_high", L"99999999999", 2147483647},
    {"saturates_low", L"-99999999999", -2147483647 - 1},
};

class Decimal : public ::testing::TestWithParam<DecimalCase>
{
};

TEST_P(Decimal, ReadsLikeTheBase10Conversion)
{
  EXPECT_EQ(GetParam().result, ParseDecimal(GetParam().text, 5));
}

INSTANTIATE_TEST_SUITE_P(, Decimal, ::testing::ValuesIn(kDecimalCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct HexCase
{
  const char *name;
  const wchar_t *text;
  unsigned length;
  HRESULT result;
  std::vector<unsigned char> bytes;
};

const HexCase kHexCases[] = {
    {"mixed_case", L"0aFf", 4, S_OK, {0x0A, 0xFF}},
    {"empty", L"", 0, S_OK, {}},
    {"odd_length", L"0aF", 3, E_INVALIDARG, {}},
    {"bad_low_digit", L"0g", 2, E_INVALIDARG, {}},
    {"bad_high_digit", L"g0", 2, E_INVALIDARG, {}},
    {"bad_pair_after_good", L"00zz", 4, E_INVALIDARG, {}},
    // The length claims more than the text holds: the terminator stops the decoding.
    {"terminator_inside_length", L"ab", 4, E_INVALIDARG, {}},
};

class Hex : public ::testing::TestWithParam<HexCase>
{
};

TEST_P(Hex, DecodesPairsOrFailsClean)
{
  const HexCase &c = GetParam();
  unsigned char *bytes = reinterpret_cast<unsigned char *>(1);
  unsigned count = 77;
  ASSERT_EQ(c.result, DecodeHexString(c.text, c.length, &bytes, &count));
  if (FAILED(c.result))
  {
    // Odd lengths fail before anything is allocated or written.
    if (c.length % 2 != 0)
    {
      EXPECT_EQ(reinterpret_cast<unsigned char *>(1), bytes);
      return;
    }
    EXPECT_EQ(nullptr, bytes);
    EXPECT_EQ(0u, count);
    return;
  }
  ASSERT_NE(nullptr, bytes);
  EXPECT_EQ(c.bytes, std::vector<unsigned char>(bytes, bytes + count));
  EXPECT_EQ(0, bytes[count]) << "one zero byte after the data";
  CoTaskMemFree(bytes);
}

INSTANTIATE_TEST_SUITE_P(, Hex, ::testing::ValuesIn(kHexCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- conversions

TEST(Conversions, NarrowToWideTakesUtf8AndFallsBackToBytes)
{
  EXPECT_EQ(L"caf\xE9 \x20AC", Take(NarrowToWide("caf\xC3\xA9 \xE2\x82\xAC")));
  // Latin-1 text (not UTF-8) is not refused: each byte becomes U+0000-U+00FF.
  EXPECT_EQ(L"caf\xE9 \xFF", Take(NarrowToWide("caf\xE9 \xFF")));
  EXPECT_EQ(L"", Take(NarrowToWide("")));
}

TEST(Conversions, WideToNarrowGivesUtf8AndRefusesWhatUtf8CannotHold)
{
  EXPECT_EQ("rtsp://h/caf\xC3\xA9", TakeNarrow(WideToNarrow(L"rtsp://h/caf\xE9")));
  EXPECT_EQ("", TakeNarrow(WideToNarrow(L"")));
  const wchar_t surrogate[] = {L'a', static_cast<wchar_t>(0xDC00), L'\0'};
  EXPECT_EQ(std::nullopt, TakeNarrow(WideToNarrow(surrogate)));
}

TEST(Conversions, Utf8ToWideReplacesInvalidSequences)
{
  EXPECT_EQ(L"caf\xE9", Take(Utf8ToWide("caf\xC3\xA9")));
  EXPECT_EQ(L"a\xFFFD" L"b\xE9", Take(Utf8ToWide("a\xFF" "b\xC3\xA9")));
  EXPECT_EQ(L"", Take(Utf8ToWide("")));
}

// ---- URLs

struct CompleteUrlCase
{
  const char *name;
  const wchar_t *text;
  bool complete;
};

const CompleteUrlCase kCompleteUrlCases[] = {
    {"scheme_and_host", L"rtsp://host/path", true},
    {"with_port", L"rtsp://host:554/path", true},
    {"relative", L"trackID=1", false},
    {"absolute_path", L"/trackID=1", false},
    {"empty", L"", false},
};

class CompleteUrl : public ::testing::TestWithParam<CompleteUrlCase>
{
};

TEST_P(CompleteUrl, NeedsSchemeAndAuthority)
{
  EXPECT_EQ(GetParam().complete, IsCompleteUrl(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(, CompleteUrl, ::testing::ValuesIn(kCompleteUrlCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct CombineCase
{
  const char *name;
  const wchar_t *base;
  const wchar_t *reference;
  const wchar_t *combined;
};

const CombineCase kCombineCases[] = {
    {"one_slash_between", L"rtsp://h/s/", L"/trackID=1", L"rtsp://h/s/trackID=1"},
    {"slash_added", L"rtsp://h/a/b", L"trackID=1", L"rtsp://h/a/b/trackID=1"},
    {"complete_reference_wins", L"rtsp://h/s", L"rtsp://x/t", L"rtsp://x/t"},
    {"blank_reference_gives_base", L"rtsp://h/s", L" ", L"rtsp://h/s"},
    {"empty_reference_gives_base", L"rtsp://h/s/", L"", L"rtsp://h/s/"},
    {"no_dot_segments_resolved", L"rtsp://h/a", L"../b", L"rtsp://h/a/../b"},
    {"only_one_slash_removed", L"rtsp://h/s//", L"//t", L"rtsp://h/s///t"},
};

class Combine : public ::testing::TestWithParam<CombineCase>
{
};

TEST_P(Combine, JoinsTextually)
{
  EXPECT_EQ(GetParam().combined, Take(CombineUrl(GetParam().base, GetParam().reference)));
}

INSTANTIATE_TEST_SUITE_P(, Combine, ::testing::ValuesIn(kCombineCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct MaskCase
{
  const char *name;
  const wchar_t *text;
  const wchar_t *masked;
};

const MaskCase kMaskCases[] = {
    {"password_masked", L"rtsp://user:secret@cam:554/live", L"rtsp://user:***@cam:554/live"},
    {"no_credentials", L"rtsp://cam:554/live", L"rtsp://cam:554/live"},
    {"user_without_password", L"rtsp://user@cam/live", L"rtsp://user@cam/live"},
    {"empty_password", L"rtsp://user:@cam/live", L"rtsp://user:***@cam/live"},
    {"at_sign_in_password", L"rtsp://u:p@ss@cam/x", L"rtsp://u:***@cam/x"},
    {"colon_in_password", L"rtsp://u:a:b@cam/x", L"rtsp://u:***@cam/x"},
    {"at_sign_in_path_only", L"rtsp://cam:554/a@b", L"rtsp://cam:554/a@b"},
    {"query_after_authority", L"rtsp://u:pw@cam?x=a:b@c", L"rtsp://u:***@cam?x=a:b@c"},
    {"inside_request_text", L"DESCRIBE rtsp://u:pw@cam/s RTSP/1.0\r\nCSeq: 2\r\n",
     L"DESCRIBE rtsp://u:***@cam/s RTSP/1.0\r\nCSeq: 2\r\n"},
    {"two_urls", L"'rtsp://a:1@h/x' and 'rtsp://b:2@k/y'", L"'rtsp://a:***@h/x' and 'rtsp://b:***@k/y'"},
    {"no_url", L"just text: a@b", L"just text: a@b"},
    {"empty", L"", L""},
};

class Mask : public ::testing::TestWithParam<MaskCase>
{
};

TEST_P(Mask, HidesOnlyThePassword)
{
  EXPECT_EQ(GetParam().masked, Take(MaskUrlPassword(GetParam().text)));
}

INSTANTIATE_TEST_SUITE_P(, Mask, ::testing::ValuesIn(kMaskCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- owning helpers

TEST(OwningHelpers, FreeAndClearSetsNull)
{
  wchar_t *text = DuplicateString(L"x");
  FreeAndClear(text);
  EXPECT_EQ(nullptr, text);
  FreeAndClear(text);

  CWideString owner(DuplicateString(L"abc"));
  wchar_t *released = owner.Release();
  EXPECT_EQ(nullptr, owner.Get());
  owner.Reset(released);
  EXPECT_STREQ(L"abc", owner.Get());
}
} // namespace
