#pragma once

// "Authorization": the client's answer to the server's authentication challenge ("Basic ..." or
// "Digest username=..."), computed per request by the session's authenticator.

#include "rtsp/RtspRequestHeader.h"

class CRtspAuthorizationRequestHeader : public CRtspRequestHeader
{
public:
  CRtspAuthorizationRequestHeader() = default;
  ~CRtspAuthorizationRequestHeader() override;

  const wchar_t *GetName() const override;
  const wchar_t *GetValue() override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 15
  virtual const wchar_t *GetAuthorization() const;
  // slot 16: stores a copy (null clears); false when a present value cannot be copied or holds a
  // control character (a line break would start another header), which leaves none.
  virtual bool SetAuthorization(const wchar_t *authorization);

protected:
  wchar_t *authorization = nullptr;
};
