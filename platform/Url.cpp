#include "platform/Url.h"

#include <cwctype>

namespace
{
bool IsSchemeCharacter(wchar_t c, bool first)
{
  const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
  if (first)
    return letter;
  return letter || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

void SetComponent(const wchar_t *&pointer, DWORD &length, const wchar_t *start, size_t count)
{
  if (length == 0)
    return;
  pointer = start;
  length = static_cast<DWORD>(count);
}

int DefaultPort(const wchar_t *scheme, size_t length)
{
  auto is = [&](const wchar_t *name) {
    size_t i = 0;
    for (; i < length && name[i] != L'\0'; i++)
      if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(scheme[i]))) != name[i])
        return false;
    return i == length && name[i] == L'\0';
  };
  if (is(L"rtsp"))
    return 554;
  if (is(L"http"))
    return 80;
  if (is(L"https"))
    return 443;
  if (is(L"ftp"))
    return 21;
  return 0;
}

bool Fail(DWORD error)
{
  SetLastError(error);
  return false;
}
} // namespace

bool InternetCrackUrlW(const wchar_t *url, DWORD length, DWORD, URL_COMPONENTSW *components)
{
  if (url == nullptr || components == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  size_t total = length;
  if (total == 0)
    total = std::wcslen(url);

  size_t schemeLength = 0;
  while (schemeLength < total && IsSchemeCharacter(url[schemeLength], schemeLength == 0))
    schemeLength++;
  if (schemeLength == 0 || schemeLength >= total || url[schemeLength] != L':')
    return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  size_t position = schemeLength + 1;
  if (position + 2 > total || url[position] != L'/' || url[position + 1] != L'/')
    return Fail(ERROR_INTERNET_INVALID_URL);
  position += 2;

  // Authority: up to the first '/', '?' or '#'.
  const size_t authorityStart = position;
  size_t authorityEnd = authorityStart;
  while (authorityEnd < total && url[authorityEnd] != L'/' && url[authorityEnd] != L'?' && url[authorityEnd] != L'#')
    authorityEnd++;

  size_t hostStart = authorityStart;
  size_t userEnd = authorityStart, passwordStart = authorityStart, passwordEnd = authorityStart;
  bool hasUser = false, hasPassword = false;
  for (size_t i = authorityEnd; i > authorityStart; i--)
    if (url[i - 1] == L'@')
    {
      hasUser = true;
      hostStart = i;
      userEnd = i - 1;
      for (size_t j = authorityStart; j < userEnd; j++)
        if (url[j] == L':')
        {
          hasPassword = true;
          passwordStart = j + 1;
          passwordEnd = userEnd;
          userEnd = j;
          break;
        }
      break;
    }

  size_t hostEnd = authorityEnd;
  size_t portStart = authorityEnd;
  if (hostStart < authorityEnd && url[hostStart] == L'[')
  {
    size_t close = hostStart;
    while (close < authorityEnd && url[close] != L']')
      close++;
    if (close == authorityEnd)
      return Fail(ERROR_INTERNET_INVALID_URL);
    hostEnd = close + 1;
    if (hostEnd < authorityEnd)
    {
      if (url[hostEnd] != L':')
        return Fail(ERROR_INTERNET_INVALID_URL);
      portStart = hostEnd + 1;
    }
  }
  else
  {
    for (size_t i = hostStart; i < authorityEnd; i++)
      if (url[i] == L':')
      {
        hostEnd = i;
        portStart = i + 1;
        break;
      }
  }
  if (hostEnd == hostStart)
    return Fail(ERROR_INTERNET_INVALID_URL);

  int port = DefaultPort(url, schemeLength);
  if (portStart < authorityEnd)
  {
    port = 0;
    for (size_t i = portStart; i < authorityEnd; i++)
    {
      if (url[i] < L'0' || url[i] > L'9')
        return Fail(ERROR_INTERNET_INVALID_URL);
      port = port * 10 + (url[i] - L'0');
      if (port > 65535)
        return Fail(ERROR_INTERNET_INVALID_URL);
    }
  }

  size_t pathEnd = authorityEnd;
  while (pathEnd < total && url[pathEnd] != L'?' && url[pathEnd] != L'#')
    pathEnd++;

  SetComponent(components->lpszScheme, components->dwSchemeLength, url, schemeLength);
  components->nScheme = 0;
  SetComponent(components->lpszHostName, components->dwHostNameLength, url + hostStart, hostEnd - hostStart);
  components->nPort = static_cast<WORD>(port);
  if (hasUser)
    SetComponent(components->lpszUserName, components->dwUserNameLength, url + authorityStart, userEnd - authorityStart);
  else if (components->dwUserNameLength != 0)
  {
    components->lpszUserName = nullptr;
    components->dwUserNameLength = 0;
  }
  if (hasPassword)
    SetComponent(components->lpszPassword, components->dwPasswordLength, url + passwordStart, passwordEnd - passwordStart);
  else if (components->dwPasswordLength != 0)
  {
    components->lpszPassword = nullptr;
    components->dwPasswordLength = 0;
  }
  SetComponent(components->lpszUrlPath, components->dwUrlPathLength, url + authorityEnd, pathEnd - authorityEnd);
  SetComponent(components->lpszExtraInfo, components->dwExtraInfoLength, url + pathEnd, total - pathEnd);
  return true;
}
