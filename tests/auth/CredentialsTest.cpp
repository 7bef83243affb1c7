#include "auth/Credentials.h"

#include "common/StringHelpers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
std::wstring Text(const wchar_t *text)
{
  return (text == nullptr) ? L"<null>" : text;
}

struct UrlCase
{
  const char *name;
  const wchar_t *url;
  const wchar_t *userName;  // null: no credentials
  const wchar_t *password;
  const wchar_t *stripped;
};

void PrintTo(const UrlCase &row, std::ostream *out)
{
  *out << row.name;
}

const UrlCase kUrlCases[] = {
    {"none", L"rtsp://127.0.0.1:8554/test", nullptr, nullptr, L"rtsp://127.0.0.1:8554/test"},
    {"user_and_password", L"rtsp://viewer:S3cret!x@127.0.0.1:8554/test", L"viewer", L"S3cret!x",
     L"rtsp://127.0.0.1:8554/test"},
    {"percent_encoded", L"rtsp://vi%65wer:p%40ss%3Aw%25rd@host/s", L"viewer", L"p@ss:w%rd", L"rtsp://host/s"},
    {"utf8_escapes", L"rtsp://j%C3%B6rg:%E2%82%AC@host/s", L"j\u00f6rg", L"\u20ac", L"rtsp://host/s"},
    {"bad_escape_kept", L"rtsp://u:100%zz%4@host/s", L"u", L"100%zz%4", L"rtsp://host/s"},
    // The user-info ends at the last "@" of the authority; the user name at its first ":".
    {"unescaped_at_and_colon", L"rtsp://u:p@ss:x@host:554/s", L"u", L"p@ss:x", L"rtsp://host:554/s"},
    {"user_without_password", L"rtsp://viewer@host/s", L"viewer", L"", L"rtsp://host/s"},
    {"empty_password", L"rtsp://viewer:@host/s", L"viewer", L"", L"rtsp://host/s"},
    // An "@" after the authority belongs to the path or the query, not to credentials.
    {"at_in_path", L"rtsp://host/a@b", nullptr, nullptr, L"rtsp://host/a@b"},
    {"at_in_query", L"rtsp://host/s?user=a@b", nullptr, nullptr, L"rtsp://host/s?user=a@b"},
    {"query_kept", L"rtsp://u:p@host/test?a=1&b=2", L"u", L"p", L"rtsp://host/test?a=1&b=2"},
    {"no_path", L"rtsp://u:p@host:8554", L"u", L"p", L"rtsp://host:8554"},
    {"ipv6", L"rtsp://u:p@[::1]:8554/s", L"u", L"p", L"rtsp://[::1]:8554/s"},
};

class CredentialsUrlTest : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(CredentialsUrlTest, TakesCredentialsAndStripsThemFromTheUrl)
{
  const UrlCase &row = GetParam();
  CCredentials credentials;
  ASSERT_TRUE(credentials.SetFromUrl(row.url));
  EXPECT_EQ(row.userName != nullptr, credentials.IsSet());
  EXPECT_EQ(Text(row.userName), Text(credentials.GetUserName()));
  EXPECT_EQ(Text(row.password), Text(credentials.GetPassword()));
  EXPECT_EQ(row.userName != nullptr, HasUrlUserInfo(row.url));
  CWideString stripped(RemoveUrlUserInfo(row.url));
  EXPECT_EQ(Text(row.stripped), Text(stripped));
}

INSTANTIATE_TEST_SUITE_P(Urls, CredentialsUrlTest, ::testing::ValuesIn(kUrlCases),
                         [](const ::testing::TestParamInfo<UrlCase> &info) { return std::string(info.param.name); });

TEST(CredentialsTest, NewUrlReplacesOldCredentialsAndCopiesAreIndependent)
{
  CCredentials credentials;
  ASSERT_TRUE(credentials.SetFromUrl(L"rtsp://a:b@host/s"));
  CCredentials copy;
  ASSERT_TRUE(credentials.CopyTo(&copy));
  ASSERT_TRUE(credentials.SetFromUrl(L"rtsp://host/s"));
  EXPECT_FALSE(credentials.IsSet());
  EXPECT_EQ(nullptr, credentials.GetPassword());
  EXPECT_EQ(L"a", Text(copy.GetUserName()));
  EXPECT_EQ(L"b", Text(copy.GetPassword()));
  EXPECT_EQ(nullptr, RemoveUrlUserInfo(nullptr));
}

TEST(CredentialsTest, SameHostAndPortFollowsDefaultPortsAndHostCase)
{
  EXPECT_TRUE(IsSameHostAndPort(L"rtsp://u:p@127.0.0.1:8554/a", L"rtsp://127.0.0.1:8554/b?x=1"));
  EXPECT_TRUE(IsSameHostAndPort(L"rtsp://Camera.example/a", L"rtsp://camera.EXAMPLE:554/b"));
  EXPECT_FALSE(IsSameHostAndPort(L"rtsp://127.0.0.1:8554/a", L"rtsp://127.0.0.1:8555/a"));
  EXPECT_FALSE(IsSameHostAndPort(L"rtsp://127.0.0.1:8554/a", L"rtsp://127.0.0.2:8554/a"));
  EXPECT_FALSE(IsSameHostAndPort(L"rtsp://host/a", L"/relative"));
  EXPECT_FALSE(IsSameHostAndPort(nullptr, L"rtsp://host/a"));
}
} // namespace
