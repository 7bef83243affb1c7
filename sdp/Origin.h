/*
 * Declares the parsed form of an o= line: Parse fills the strings, the version number and the flag
 * bits, the getters only read them, and Clear empties them all.
 */
#pragma once

// The o= line: user name, session id, session version, network type, address type and the
// unicast address of the session's originator.

#include "sdp/SessionTag.h"

class COrigin : public CSessionTag
{
public:
  ~COrigin() override;

  unsigned Parse(const wchar_t *text, unsigned length) override;
  void Clear() override;

  virtual const wchar_t *GetUserName() const;
  // Kept as text, so a long id is not limited by the range of an integer.
  virtual const wchar_t *GetSessionId() const;
  virtual unsigned GetVersion() const;
  virtual const wchar_t *GetNetworkType() const;
  virtual const wchar_t *GetAddressType() const;
  virtual const wchar_t *GetAddress() const;
  virtual bool IsUserNameNotSpecified() const;
  virtual bool IsNetworkTypeInternet() const;
  virtual bool IsAddressTypeIPv4() const;
  virtual bool IsAddressTypeIPv6() const;

  // Each constant is a separate bit, because one line can set several of them at once.
  static constexpr unsigned kFlagUserNameNotSpecified = 0x00000001;
  static constexpr unsigned kFlagNetworkTypeInternet = 0x00000002;
  static constexpr unsigned kFlagAddressTypeIPv4 = 0x00000004;
  static constexpr unsigned kFlagAddressTypeIPv6 = 0x00000008;

protected:
  wchar_t *userName = nullptr;
  wchar_t *sessionId = nullptr;
  unsigned sessionVersion = 0;
  wchar_t *networkType = nullptr;
  wchar_t *addressType = nullptr;
  wchar_t *unicastAddress = nullptr;
  unsigned flags = 0;
};
