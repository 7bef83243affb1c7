/*
 * Holds a user name and password, taken from a URL or set directly, and offers helpers that find,
 * strip and decode the user-info part of a URL. FindUserInfo is the one place that locates this
 * part, so reading, removing and testing for it agree. Both setters clear the old values first and
 * end with both texts set or neither, and a non-null user name is what marks credentials as
 * present.
 */
#include "auth/Credentials.h"

#include "common/StringHelpers.h"
#include "platform/Url.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace
{
// Where the user-info of a URL lies: [start, end) and the index after its "@". False without one.
struct UserInfoSpan
{
  size_t start = 0;
  // The index of the "@" itself; a caller adds one to get past it.
  size_t end = 0;
};

bool FindUserInfo(const wchar_t *url, UserInfoSpan &span)
{
  const wchar_t *separator = std::wcsstr(url, L"://");
  if (separator == nullptr)
    return false;
  const size_t authorityStart = static_cast<size_t>(separator - url) + 3;
  size_t authorityEnd = authorityStart;
  // The search ends with the authority, so an "@" in a path or query is not taken for user-info.
  while (url[authorityEnd] != L'\0' && std::wcschr(L"/?#", url[authorityEnd]) == nullptr)
    authorityEnd++;
  for (size_t i = authorityEnd; i > authorityStart; i--)
    if (url[i - 1] == L'@')
    {
      span.start = authorityStart;
      span.end = i - 1;
      return true;
    }
  return false;
}

int HexValue(wchar_t c)
{
  if (c >= L'0' && c <= L'9')
    return c - L'0';
  if (c >= L'a' && c <= L'f')
    return c - L'a' + 10;
  if (c >= L'A' && c <= L'F')
    return c - L'A' + 10;
  return -1;
}

// Appends the UTF-8 form of one character.
void AppendUtf8(std::string &bytes, wchar_t c)
{
  const uint32_t code = static_cast<uint32_t>(c);
  if (code < 0x80)
    bytes += static_cast<char>(code);
  else if (code < 0x800)
  {
    bytes += static_cast<char>(0xC0 | (code >> 6));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
  else if (code < 0x10000)
  {
    bytes += static_cast<char>(0xE0 | (code >> 12));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
  else
  {
    bytes += static_cast<char>(0xF0 | (code >> 18));
    bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void WipeAndFree(wchar_t *&text)
{
  if (text == nullptr)
    return;
  // Cleared before the block is freed, through a volatile pointer so that the stores are not
  // optimised away.
  volatile wchar_t *p = text;
  while (*p != L'\0')
    *p++ = L'\0';
  FreeAndClear(text);
}

bool ReadHostAndPort(const wchar_t *url, std::wstring &host, unsigned &port)
{
  URL_COMPONENTSW components = {};
  components.dwStructSize = sizeof(components);
  // A non-zero length with a null pointer asks InternetCrackUrlW to point into the URL itself, so
  // the host is copied by its length, not up to a terminator.
  components.dwSchemeLength = 1;
  components.dwHostNameLength = 1;
  if (url == nullptr || !InternetCrackUrlW(url, 0, 0, &components))
    return false;
  host.assign(components.lpszHostName, components.dwHostNameLength);
  // Host names ignore case, so folding here lets IsSameHostAndPort compare with ==.
  for (wchar_t &c : host)
    if (c >= L'A' && c <= L'Z')
      c = static_cast<wchar_t>(c - L'A' + L'a');
  port = components.nPort;
  return true;
}
} // namespace

CCredentials::~CCredentials()
{
  this->Clear();
}

bool CCredentials::SetFromUrl(const wchar_t *url)
{
  this->Clear();
  UserInfoSpan span;
  if (url == nullptr || !FindUserInfo(url, span))
    return true;
  // Splits at the first colon, before decoding: u:a:b gives user u and password a:b, and an
  // escaped %3A does not split. Without a colon the password is empty, not null.
  size_t colon = span.start;
  while (colon < span.end && url[colon] != L':')
    colon++;
  this->userName = PercentDecode(url + span.start, static_cast<unsigned>(colon - span.start));
  const size_t passwordStart = (colon < span.end) ? colon + 1 : span.end;
  this->password = PercentDecode(url + passwordStart, static_cast<unsigned>(span.end - passwordStart));
  if (this->userName == nullptr || this->password == nullptr)
  {
    this->Clear();
    return false;
  }
  return true;
}

bool CCredentials::SetCredentials(const wchar_t *userName, const wchar_t *password)
{
  this->Clear();
  // A null user name leaves the credentials cleared and counts as success, which lets CopyTo copy
  // an unset object.
  if (userName == nullptr)
    return true;
  this->userName = DuplicateString(userName);
  this->password = DuplicateString(password == nullptr ? L"" : password);
  if (this->userName == nullptr || this->password == nullptr)
  {
    this->Clear();
    return false;
  }
  return true;
}

void CCredentials::Clear()
{
  FreeAndClear(this->userName);
  WipeAndFree(this->password);
}

bool CCredentials::IsSet() const
{
  return this->userName != nullptr;
}

const wchar_t *CCredentials::GetUserName() const
{
  return this->userName;
}

const wchar_t *CCredentials::GetPassword() const
{
  return this->password;
}

bool CCredentials::CopyTo(CCredentials *target) const
{
  if (target == nullptr)
    return false;
  return target->SetCredentials(this->userName, this->password);
}

wchar_t *RemoveUrlUserInfo(const wchar_t *url)
{
  if (url == nullptr)
    return nullptr;
  UserInfoSpan span;
  if (!FindUserInfo(url, span))
    return DuplicateString(url);
  std::wstring stripped(url, span.start);
  stripped += url + span.end + 1;
  return DuplicateString(stripped.c_str());
}

bool HasUrlUserInfo(const wchar_t *url)
{
  UserInfoSpan span;
  return url != nullptr && FindUserInfo(url, span);
}

wchar_t *PercentDecode(const wchar_t *text, unsigned length)
{
  if (text == nullptr)
    return nullptr;
  // Collected as bytes, because one character may span several escapes: %C3%A9 becomes a single é
  // when converted at the end.
  std::string bytes;
  for (unsigned i = 0; i < length && text[i] != L'\0'; i++)
  {
    // An escape needs both digits within length; an incomplete or non-hex one such as %4 or %zz is
    // kept as plain text.
    const bool escape = text[i] == L'%' && i + 2 < length;
    const int high = escape ? HexValue(text[i + 1]) : -1;
    const int low = (high >= 0) ? HexValue(text[i + 2]) : -1;
    if (high >= 0 && low >= 0)
    {
      bytes += static_cast<char>((high << 4) | low);
      i += 2;
      continue;
    }
    AppendUtf8(bytes, text[i]);
  }
  return Utf8ToWide(bytes.c_str());
}

bool IsSameHostAndPort(const wchar_t *url1, const wchar_t *url2)
{
  std::wstring host1, host2;
  unsigned port1 = 0, port2 = 0;
  // A URL that cannot be parsed matches nothing, not even itself.
  if (!ReadHostAndPort(url1, host1, port1) || !ReadHostAndPort(url2, host2, port2))
    return false;
  return host1 == host2 && port1 == port2;
}
