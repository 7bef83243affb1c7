/*
 * Splits a URL into slices of the caller's own text without copying it. InternetCrackUrlW runs the
 * steps in a fixed order, each building on offsets the earlier ones left in UrlParts: scheme and
 * authority, user-info, host, port, then path and remainder. A step that fails sets the thread's
 * last error through Fail. The caller's structure is written only after every check has passed, so
 * a refused URL leaves it unchanged.
 */
#include "platform/Url.h"

#include <cwctype>

namespace
{
bool IsSchemeCharacter(wchar_t c, bool first)
{
  // Plain ASCII ranges keep the answer independent of the locale.
  const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
  if (first)
    return letter;
  return letter || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

int DefaultPort(const wchar_t *scheme, size_t length)
{
  // Compares the whole scheme without regard to case; the names passed in must be lower case, as
  // only the scheme is lowered. The closing test refuses prefixes: "rtsps" against "rtsp" stops at
  // 4 with a length of 5.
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
  // An unknown scheme is still accepted; its port is then 0 unless the URL gives one.
  return 0;
}

bool Fail(DWORD error)
{
  SetLastError(error);
  return false;
}

// Where each part of the text lies: [start, end) offsets into the source.
struct UrlParts
{
  size_t schemeLength = 0;
  size_t authorityStart = 0, authorityEnd = 0;
  size_t userEnd = 0, passwordStart = 0, passwordEnd = 0;
  bool hasUser = false, hasPassword = false;
  size_t hostStart = 0, hostEnd = 0;
  size_t portStart = 0;
  int port = 0;
  size_t pathEnd = 0;
};

// "scheme://": a letter, then letters, digits, '+', '-' or '.', then "://".
bool SplitScheme(const wchar_t *url, size_t total, UrlParts &parts)
{
  size_t length = 0;
  while (length < total && IsSchemeCharacter(url[length], length == 0))
    length++;
  if (length == 0 || length >= total || url[length] != L':')
    return Fail(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
  const size_t slashes = length + 1;
  // The length is tested first so that neither slash is read past the given text. "rtsp:" fails
  // here, while "rtsp" without a colon already failed above with the other error.
  if (slashes + 2 > total || url[slashes] != L'/' || url[slashes + 1] != L'/')
    return Fail(ERROR_INTERNET_INVALID_URL);
  parts.schemeLength = length;
  parts.authorityStart = slashes + 2;
  // The authority runs up to the first '/', '?' or '#'.
  parts.authorityEnd = parts.authorityStart;
  while (parts.authorityEnd < total && url[parts.authorityEnd] != L'/' && url[parts.authorityEnd] != L'?' &&
         url[parts.authorityEnd] != L'#')
    parts.authorityEnd++;
  return true;
}

// User-info is everything before the last '@' of the authority (a password may hold '@'); the
// user name ends at its first ':'.
void SplitUserInfo(const wchar_t *url, UrlParts &parts)
{
  parts.hostStart = parts.authorityStart;
  for (size_t i = parts.authorityEnd; i > parts.authorityStart; i--)
  {
    if (url[i - 1] != L'@')
      continue;
    parts.hasUser = true;
    parts.hostStart = i;
    parts.userEnd = i - 1;
    for (size_t j = parts.authorityStart; j < parts.userEnd; j++)
    {
      if (url[j] != L':')
        continue;
      parts.hasPassword = true;
      parts.passwordStart = j + 1;
      // Must take the old userEnd before the next line cuts it back to the colon.
      parts.passwordEnd = parts.userEnd;
      parts.userEnd = j;
      break;
    }
    return;
  }
}

// The host, in brackets for an IPv6 address, then an optional ":port".
bool SplitHost(const wchar_t *url, UrlParts &parts)
{
  parts.hostEnd = parts.authorityEnd;
  parts.portStart = parts.authorityEnd;
  if (parts.hostStart < parts.authorityEnd && url[parts.hostStart] == L'[')
  {
    size_t close = parts.hostStart;
    while (close < parts.authorityEnd && url[close] != L']')
      close++;
    if (close == parts.authorityEnd)
      return Fail(ERROR_INTERNET_INVALID_URL);
    // The brackets stay part of the host and colons within them are not port separators:
    // "[::1]:554" gives "[::1]" and 554.
    parts.hostEnd = close + 1;
    if (parts.hostEnd < parts.authorityEnd)
    {
      if (url[parts.hostEnd] != L':')
        return Fail(ERROR_INTERNET_INVALID_URL);
      parts.portStart = parts.hostEnd + 1;
    }
  }
  else
  {
    // The first colon ends the host, so a bare "::1" leaves an empty host and is refused below.
    for (size_t i = parts.hostStart; i < parts.authorityEnd; i++)
      if (url[i] == L':')
      {
        parts.hostEnd = i;
        parts.portStart = i + 1;
        break;
      }
  }
  return (parts.hostEnd != parts.hostStart) || Fail(ERROR_INTERNET_INVALID_URL);
}

// Decimal digits up to 65535; an empty port gives the scheme's default.
bool SplitPort(const wchar_t *url, UrlParts &parts)
{
  parts.port = DefaultPort(url, parts.schemeLength);
  // True both without a colon and for a colon with nothing after it, as in "host:".
  if (parts.portStart >= parts.authorityEnd)
    return true;
  parts.port = 0;
  for (size_t i = parts.portStart; i < parts.authorityEnd; i++)
  {
    if (url[i] < L'0' || url[i] > L'9')
      return Fail(ERROR_INTERNET_INVALID_URL);
    parts.port = parts.port * 10 + (url[i] - L'0');
    // Testing after each digit bounds the next product: the value never exceeds 655359, so the int
    // cannot overflow however many digits follow.
    if (parts.port > 65535)
      return Fail(ERROR_INTERNET_INVALID_URL);
  }
  return true;
}

// Fills a requested component (non-zero length on entry); an absent one becomes null and 0.
void SetComponent(const wchar_t *&pointer, DWORD &length, bool present, const wchar_t *start, size_t count)
{
  // Zero on entry means the caller does not want this part, and its pointer is left as it was. A
  // present but empty part gets a non-null pointer and length 0.
  if (length == 0)
    return;
  pointer = present ? start : nullptr;
  length = present ? static_cast<DWORD>(count) : 0;
}
} // namespace

bool InternetCrackUrlW(const wchar_t *url, DWORD length, DWORD, URL_COMPONENTSW *components)
{
  if (url == nullptr || components == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  const size_t total = (length == 0) ? std::wcslen(url) : length;
  UrlParts parts;
  if (!SplitScheme(url, total, parts))
    return false;
  SplitUserInfo(url, parts);
  if (!SplitHost(url, parts) || !SplitPort(url, parts))
    return false;
  parts.pathEnd = parts.authorityEnd;
  while (parts.pathEnd < total && url[parts.pathEnd] != L'?' && url[parts.pathEnd] != L'#')
    parts.pathEnd++;

  SetComponent(components->lpszScheme, components->dwSchemeLength, true, url, parts.schemeLength);
  components->nScheme = 0;
  SetComponent(components->lpszHostName, components->dwHostNameLength, true, url + parts.hostStart,
               parts.hostEnd - parts.hostStart);
  components->nPort = static_cast<WORD>(parts.port);
  SetComponent(components->lpszUserName, components->dwUserNameLength, parts.hasUser, url + parts.authorityStart,
               parts.userEnd - parts.authorityStart);
  SetComponent(components->lpszPassword, components->dwPasswordLength, parts.hasPassword, url + parts.passwordStart,
               parts.passwordEnd - parts.passwordStart);
  SetComponent(components->lpszUrlPath, components->dwUrlPathLength, true, url + parts.authorityEnd,
               parts.pathEnd - parts.authorityEnd);
  SetComponent(components->lpszExtraInfo, components->dwExtraInfoLength, true, url + parts.pathEnd,
               total - parts.pathEnd);
  return true;
}
