#pragma once

// "Authorization": the client's answer to the server's authentication challenge ("Basic ..." or
// "Digest username=..."), computed per request by the session's authenticator.

#include "rtsp/RtspTextValueRequestHeader.h"

class CRtspAuthorizationRequestHeader : public CRtspTextValueRequestHeader
{
public:
  CRtspAuthorizationRequestHeader() = default;

  const wchar_t *GetName() const override;
  CHttpHeader *CreateHeader() const override;

  // slot 15
  virtual const wchar_t *GetAuthorization() const;
  // slot 16: stores a copy (null clears); false when a present value cannot be copied or holds a
  // control character, which leaves none.
  virtual bool SetAuthorization(const wchar_t *authorization);
};
