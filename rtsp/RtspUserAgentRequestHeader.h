#pragma once

// "User-Agent": the client's product name and version, sent with every request.

#include "rtsp/RtspTextValueRequestHeader.h"

class CRtspUserAgentRequestHeader : public CRtspTextValueRequestHeader
{
public:
  CRtspUserAgentRequestHeader() = default;

  const wchar_t *GetName() const override;
  CHttpHeader *CreateHeader() const override;

  // slot 15
  virtual const wchar_t *GetUserAgent() const;
  // slot 16: stores a copy (null clears); false when a present value cannot be copied or holds a
  // control character, which leaves none.
  virtual bool SetUserAgent(const wchar_t *userAgent);
};
