#include "platform/Url.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
struct UrlCase
{
  const char *name;
  const wchar_t *url;
  bool accepted;
  DWORD error; // GetLastError() after a refusal
  const wchar_t *scheme = nullptr;
  const wchar_t *host = nullptr;
  WORD port = 0;
  const wchar_t *user = nullptr;
  const wchar_t *password = nullptr;
  const wchar_t *path = nullptr;
  const wchar_t *extra = nullptr;
};

const UrlCase kUrlCases[] = {
    {"host_port_path", L"rtsp://server:554/stream", true, 0, L"rtsp", L"server", 554, L"", L"", L"/stream", L""},
    {"default_port", L"rtsp://h/x", true, 0, L"rtsp", L"h", 554, L"", L"", L"/x", L""},
    {"mixed_case_scheme", L"RtSp://h/x", true, 0, L"RtSp", L"h", 554, L"", L"", L"/x", L""},
    {"no_path", L"rtsp://h", true, 0, L"rtsp", L"h", 554, L"", L"", L"", L""},
    {"user_and_password", L"rtsp://user:secret@cam.local:8554/live?x=1", true, 0, L"rtsp", L"cam.local", 8554, L"user",
     L"secret", L"/live", L"?x=1"},
    {"user_only", L"rtsp://user@h/x", true, 0, L"rtsp", L"h", 554, L"user", L"", L"/x", L""},
    {"at_sign_in_password", L"rtsp://u:p@ss@h/x", true, 0, L"rtsp", L"h", 554, L"u", L"p@ss", L"/x", L""},
    {"ipv6_host", L"rtsp://[::1]:8554/s", true, 0, L"rtsp", L"[::1]", 8554, L"", L"", L"/s", L""},
    {"fragment_is_extra", L"http://h/p#frag", true, 0, L"http", L"h", 80, L"", L"", L"/p", L"#frag"},
    {"other_scheme_no_default_port", L"udp://h:1234", true, 0, L"udp", L"h", 1234, L"", L"", L"", L""},
    {"relative_reference", L"trackID=1", false, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    {"absolute_path", L"/stream", false, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    {"empty", L"", false, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    {"scheme_only", L"rtsp:", false, ERROR_INTERNET_INVALID_URL},
    {"no_authority_slashes", L"rtsp:h/x", false, ERROR_INTERNET_INVALID_URL},
    {"empty_host", L"rtsp:///x", false, ERROR_INTERNET_INVALID_URL},
    {"port_not_numeric", L"rtsp://h:abc/x", false, ERROR_INTERNET_INVALID_URL},
    {"port_too_large", L"rtsp://h:65536/x", false, ERROR_INTERNET_INVALID_URL},
    {"unclosed_ipv6", L"rtsp://[::1/x", false, ERROR_INTERNET_INVALID_URL},
};

class UrlSplit : public ::testing::TestWithParam<UrlCase>
{
};

std::wstring Component(const wchar_t *pointer, DWORD length)
{
  return pointer == nullptr ? std::wstring() : std::wstring(pointer, length);
}

URL_COMPONENTSW AllComponents()
{
  URL_COMPONENTSW components;
  std::memset(&components, 0, sizeof(components));
  components.dwStructSize = sizeof(components);
  components.dwSchemeLength = 1;
  components.dwHostNameLength = 1;
  components.dwUserNameLength = 1;
  components.dwPasswordLength = 1;
  components.dwUrlPathLength = 1;
  components.dwExtraInfoLength = 1;
  return components;
}

TEST_P(UrlSplit, GivesComponentsOrError)
{
  const UrlCase &c = GetParam();
  URL_COMPONENTSW components = AllComponents();
  SetLastError(0);
  const bool accepted = InternetCrackUrlW(c.url, 0, 0, &components);
  ASSERT_EQ(c.accepted, accepted);
  if (!accepted)
  {
    EXPECT_EQ(c.error, GetLastError());
    return;
  }
  EXPECT_EQ(c.scheme, Component(components.lpszScheme, components.dwSchemeLength));
  EXPECT_EQ(c.host, Component(components.lpszHostName, components.dwHostNameLength));
  EXPECT_EQ(c.port, components.nPort);
  EXPECT_EQ(c.user, Component(components.lpszUserName, components.dwUserNameLength));
  EXPECT_EQ(c.password, Component(components.lpszPassword, components.dwPasswordLength));
  EXPECT_EQ(c.path, Component(components.lpszUrlPath, components.dwUrlPathLength));
  EXPECT_EQ(c.extra, Component(components.lpszExtraInfo, components.dwExtraInfoLength));
  // Components point into the source text, they are not copies.
  EXPECT_EQ(c.url, components.lpszScheme);
}

INSTANTIATE_TEST_SUITE_P(, UrlSplit, ::testing::ValuesIn(kUrlCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UrlSplitLimits, ReadsOnlyTheGivenLength)
{
  URL_COMPONENTSW components = AllComponents();
  // The host ends where the length does, not at the terminator.
  ASSERT_TRUE(InternetCrackUrlW(L"rtsp://host/path", 11, 0, &components));
  EXPECT_EQ(L"host", Component(components.lpszHostName, components.dwHostNameLength));
  EXPECT_EQ(L"", Component(components.lpszUrlPath, components.dwUrlPathLength));
}

TEST(UrlSplitLimits, FillsOnlyRequestedComponents)
{
  URL_COMPONENTSW components;
  std::memset(&components, 0, sizeof(components));
  components.dwStructSize = sizeof(components);
  components.dwSchemeLength = 1;
  ASSERT_TRUE(InternetCrackUrlW(L"rtsp://u:p@h/x", 0, 0, &components));
  EXPECT_EQ(L"rtsp", Component(components.lpszScheme, components.dwSchemeLength));
  EXPECT_EQ(nullptr, components.lpszHostName);
  EXPECT_EQ(nullptr, components.lpszPassword);
}

TEST(UrlSplitLimits, RefusesNullArguments)
{
  URL_COMPONENTSW components = AllComponents();
  EXPECT_FALSE(InternetCrackUrlW(nullptr, 0, 0, &components));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_FALSE(InternetCrackUrlW(L"rtsp://h/x", 0, 0, nullptr));
}
} // namespace
