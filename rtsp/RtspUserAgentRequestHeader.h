#pragma once

// "User-Agent": the client's product name and version, sent with every request.

#include "rtsp/RtspRequestHeader.h"

class CRtspUserAgentRequestHeader : public CRtspRequestHeader
{
public:
  CRtspUserAgentRequestHeader() = default;
  ~CRtspUserAgentRequestHeader() override;

  const wchar_t *GetName() const override;
  const wchar_t *GetValue() override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 15
  virtual const wchar_t *GetUserAgent() const;
  // slot 16: stores a copy (null clears); false when a present value cannot be copied or holds a
  // control character (a line break would start another header), which leaves none.
  virtual bool SetUserAgent(const wchar_t *userAgent);

protected:
  wchar_t *userAgent = nullptr;
};
