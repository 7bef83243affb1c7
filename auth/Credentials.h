#pragma once

// The user name and password a stream URL carries in its user-info ("rtsp://user:password@host/"),
// and the URL operations around them: the URL without its user-info (what goes into a request
// line: servers log request lines), and whether two URLs name the same host and port (credentials
// follow a redirect only there).
//
// The user-info is everything before the last "@" of the authority (the part after "//" up to the
// first "/", "?" or "#"); the user name ends at its first ":". Both parts are percent-decoded and
// read as UTF-8 ("p%40ss" is "p@ss").

class CCredentials
{
public:
  CCredentials() = default;
  CCredentials(const CCredentials &) = delete;
  CCredentials &operator=(const CCredentials &) = delete;
  // The password is overwritten before its memory is freed.
  ~CCredentials();

  // Takes the credentials of the URL; a URL without user-info leaves none (answers true). False
  // only when a copy fails (nothing is then held).
  bool SetFromUrl(const wchar_t *url);
  // Stores copies; null user name clears both.
  bool SetCredentials(const wchar_t *userName, const wchar_t *password);
  void Clear();

  // A user name is held (the password may be empty).
  bool IsSet() const;
  const wchar_t *GetUserName() const;
  // The empty string when the URL named a user without password.
  const wchar_t *GetPassword() const;

  // Copies of both into the target (the target's old ones cleared first).
  bool CopyTo(CCredentials *target) const;

private:
  wchar_t *userName = nullptr;
  wchar_t *password = nullptr;
};

// A copy of the URL without its user-info and the "@" after it; a URL without user-info is copied
// as it stands. Null for null or a failed copy.
wchar_t *RemoveUrlUserInfo(const wchar_t *url);

// True when the URL carries user-info.
bool HasUrlUserInfo(const wchar_t *url);

// Percent-decodes the first `length` characters and reads the bytes as UTF-8; a "%" without two
// hexadecimal digits stays as it is. Null for null or a failed copy.
wchar_t *PercentDecode(const wchar_t *text, unsigned length);

// Both URLs are complete and name the same host (ASCII case ignored) and the same port (the
// scheme's default port when none is written).
bool IsSameHostAndPort(const wchar_t *url1, const wchar_t *url2);
