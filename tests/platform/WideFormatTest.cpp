#include "platform/WideFormat.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace
{
struct TranslateCase
{
  const char *name;
  const wchar_t *format;
  const wchar_t *translated;
};

const TranslateCase kTranslateCases[] = {
    {"plain_text", L"no conversions", L"no conversions"},
    {"wide_string", L"%s: %s: Start", L"%ls: %ls: Start"},
    {"wide_character", L"[%c]", L"[%lc]"},
    {"narrow_string", L"%S", L"%s"},
    {"narrow_character", L"%C", L"%c"},
    {"explicit_wide_kept", L"%ls %lc", L"%ls %lc"},
    {"explicit_narrow_kept", L"%hs", L"%hs"},
    {"width_and_precision", L"%-10.3s|%*s", L"%-10.3ls|%*ls"},
    {"percent_sign", L"100%% of %s", L"100%% of %ls"},
    {"numbers_untouched", L"%02.2d %4x %08X %u %lld %llu", L"%02.2d %4x %08X %u %lld %llu"},
    {"dangling_percent", L"abc%", L"abc%"},
};

class WideFormatTranslate : public ::testing::TestWithParam<TranslateCase>
{
};

TEST_P(WideFormatTranslate, RewritesForTheCLibrary)
{
  EXPECT_EQ(GetParam().translated, TranslateWideFormat(GetParam().format));
}

INSTANTIATE_TEST_SUITE_P(, WideFormatTranslate, ::testing::ValuesIn(kTranslateCases),
                         [](const auto &info) { return std::string(info.param.name); });

int Count(const wchar_t *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  const int count = CountFormattedWide(format, arguments);
  va_end(arguments);
  return count;
}

int Format(wchar_t *buffer, size_t size, const wchar_t *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  const int written = FormatWideBounded(buffer, size, format, arguments);
  va_end(arguments);
  return written;
}

TEST(WideFormat, FormatsWideAndNarrowArguments)
{
  wchar_t buffer[64];
  ASSERT_EQ(22, Format(buffer, 64, L"%s|%c|%S|%5.2s|%d", L"wide", L'\x263A', "narrow", L"abc", -3));
  EXPECT_STREQ(L"wide|\x263A|narrow|   ab|-3", buffer);
}

TEST(WideFormat, CountsTextLongerThanAnyFirstGuess)
{
  const std::wstring longText(5000, L'x');
  EXPECT_EQ(5004, Count(L"[%s]%d", longText.c_str(), 42));
  EXPECT_EQ(0, Count(L""));
}

TEST(WideFormat, BoundedFormatRefusesTooSmallBuffer)
{
  wchar_t buffer[4];
  EXPECT_EQ(-1, Format(buffer, 4, L"%s", L"abcd"));
  EXPECT_EQ(3, Format(buffer, 4, L"%s", L"abc"));
  EXPECT_EQ(-1, Format(nullptr, 4, L"%s", L"abc"));
  EXPECT_EQ(-1, Format(buffer, 0, L"%s", L"abc"));
}

TEST(WideFormat, NarrowArgumentTheLocaleCannotConvertFails)
{
  // A narrow argument the C locale cannot convert: counting must answer -1, not retry forever.
  EXPECT_EQ(-1, Count(L"%S", "caf\xC3\xA9"));
  EXPECT_EQ(-1, Count(nullptr));
}
} // namespace
