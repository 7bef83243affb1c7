#pragma once

// URL splitting: the components of a complete URL ("scheme://[user[:password]@]host[:port][/path][?extra]")
// as pointers and lengths into the source text.

#include "platform/Types.h"

struct URL_COMPONENTSW
{
  DWORD dwStructSize;
  const wchar_t *lpszScheme;
  DWORD dwSchemeLength;
  int nScheme;
  const wchar_t *lpszHostName;
  DWORD dwHostNameLength;
  WORD nPort;
  const wchar_t *lpszUserName;
  DWORD dwUserNameLength;
  const wchar_t *lpszPassword;
  DWORD dwPasswordLength;
  const wchar_t *lpszUrlPath;
  DWORD dwUrlPathLength;
  const wchar_t *lpszExtraInfo;
  DWORD dwExtraInfoLength;
};

// Splits `url` (its first `length` characters, or up to the terminator when length is 0). A component
// is filled when its length field is non-zero on entry. False, with GetLastError() set to
// ERROR_INTERNET_INVALID_URL or ERROR_INTERNET_UNRECOGNIZED_SCHEME, when the text is not a complete
// URL with a scheme and a host.
bool InternetCrackUrlW(const wchar_t *url, DWORD length, DWORD flags, URL_COMPONENTSW *components);
