#pragma once

// "Session": the session identifier the server gave, sent back verbatim.

#include "rtsp/RtspRequestHeader.h"

class CRtspSessionRequestHeader : public CRtspRequestHeader
{
public:
  CRtspSessionRequestHeader() = default;
  ~CRtspSessionRequestHeader() override;

  const wchar_t *GetName() const override;
  const wchar_t *GetValue() override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 15
  virtual const wchar_t *GetSessionId() const;
  // slot 16: stores a copy (null clears); false only when a present identifier cannot be copied.
  virtual bool SetSessionId(const wchar_t *sessionId);

protected:
  wchar_t *sessionId = nullptr;
};
