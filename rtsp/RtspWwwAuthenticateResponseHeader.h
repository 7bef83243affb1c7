#pragma once

// "WWW-Authenticate": the challenges of a 401 answer. One header may offer several challenges and
// an answer may carry several headers; each header keeps the challenges of its own line.

#include "auth/AuthenticationChallenge.h"
#include "rtsp/RtspResponseHeader.h"

class CRtspWwwAuthenticateResponseHeader : public CRtspResponseHeader
{
public:
  CRtspWwwAuthenticateResponseHeader() = default;

  using CHttpHeader::Parse;
  // Accepts the line when it is a "WWW-Authenticate" header holding at least one challenge.
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const CAuthenticationChallengeCollection *GetChallenges() const;

protected:
  CAuthenticationChallengeCollection challenges;
};
