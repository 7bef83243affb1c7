#pragma once

// The c= line: network type, address type and connection address (kept whole, so a multicast
// address with TTL and count such as 224.2.1.1/127/3 stays one string).

#include "sdp/SessionTag.h"

class CConnectionData : public CSessionTag
{
public:
  ~CConnectionData() override;

  unsigned Parse(const wchar_t *text, unsigned length) override;
  void Clear() override;

  virtual const wchar_t *GetNetworkType() const;
  virtual const wchar_t *GetAddressType() const;
  virtual const wchar_t *GetConnectionAddress() const;
  virtual bool IsNetworkTypeInternet() const;
  virtual bool IsAddressTypeIPv4() const;

  static constexpr unsigned kFlagNetworkTypeInternet = 0x00000001;
  static constexpr unsigned kFlagAddressTypeIPv4 = 0x00000002;

protected:
  unsigned flags = 0;
  wchar_t *networkType = nullptr;
  wchar_t *addressType = nullptr;
  wchar_t *connectionAddress = nullptr;
};
