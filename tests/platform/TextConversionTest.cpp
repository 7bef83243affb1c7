#include "platform/TextConversion.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct Utf8Case
{
  const char *name;
  std::string bytes;
  std::wstring wide;
};

const Utf8Case kUtf8Cases[] = {
    {"ascii", "RTSP/1.0 200 OK", L"RTSP/1.0 200 OK"},
    {"empty", "", L""},
    {"two_byte", "caf\xC3\xA9", L"caf\xE9"},
    {"three_byte", "\xE2\x82\xAC", L"\x20AC"},
    {"four_byte", "\xF0\x9F\x8E\xA5", L"\U0001F3A5"},
    // Not UTF-8: every byte becomes the character of the same number.
    {"latin1_text", "caf\xE9", L"caf\xE9"},
    {"lone_continuation", "a\x80z", L"a\x80z"},
    {"truncated_sequence", "ab\xE2\x82", L"ab\xE2\x82"},
    {"overlong_slash", "\xC0\xAF", L"\xC0\xAF"},
    {"encoded_surrogate", "\xED\xA0\x80", L"\xED\xA0\x80"},
    {"above_unicode", "\xF4\x90\x80\x80", L"\xF4\x90\x80\x80"},
    // One bad byte makes the whole text 8-bit: a valid-looking pair inside it is not decoded.
    {"mixed_is_taken_as_8_bit", "\xC3\xA9 \xE9", L"\xC3\xA9 \xE9"},
};

class Utf8Decode : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8Decode, NeverFails)
{
  const Utf8Case &c = GetParam();
  EXPECT_EQ(c.wide, Utf8ToWideString(c.bytes.c_str()));
  EXPECT_EQ(c.wide, Utf8ToWideString(c.bytes.data(), c.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(, Utf8Decode, ::testing::ValuesIn(kUtf8Cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Utf8Encode, RoundTripsEveryPlane)
{
  const std::wstring text = L"a\xE9\x20AC\U0001F3A5";
  const std::string bytes = WideToUtf8String(text.c_str());
  EXPECT_EQ("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA5", bytes);
  EXPECT_TRUE(IsValidUtf8(bytes.data(), bytes.size()));
  EXPECT_EQ(text, Utf8ToWideString(bytes.c_str()));
  EXPECT_EQ("", WideToUtf8String(nullptr));
}

TEST(Utf8Encode, NonScalarBecomesReplacementCharacter)
{
  const wchar_t text[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), L'\0'};
  EXPECT_EQ("a\xEF\xBF\xBD\xEF\xBF\xBD", WideToUtf8String(text));
}

TEST(Utf16Le, WritesLittleEndianUnitsAndSurrogatePairs)
{
  std::string out;
  AppendUtf16Le(out, L'A');
  AppendUtf16Le(out, L'\x20AC');
  AppendUtf16Le(out, L'\U0001F3A5');
  AppendUtf16Le(out, L'\r');
  EXPECT_EQ(std::string("A\0\xAC\x20\x3C\xD8\xA5\xDF\r\0", 10), out);
}
} // namespace
