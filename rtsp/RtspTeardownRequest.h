#pragma once

// TEARDOWN: ends the session the Session header names.

#include "rtsp/RtspRequest.h"

class CRtspTeardownRequest : public CRtspRequest
{
public:
  CRtspTeardownRequest();

  const wchar_t *GetMethod() const override;
  CRtspRequest *CreateRequest() const override;

protected:
  explicit CRtspTeardownRequest(bool addDefaultHeaders);
};
