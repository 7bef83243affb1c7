#pragma once

// OPTIONS: asks the server which methods it supports (its Public header).

#include "rtsp/RtspRequest.h"

class CRtspOptionsRequest : public CRtspRequest
{
public:
  CRtspOptionsRequest();

  const wchar_t *GetMethod() const override;
  CRtspRequest *CreateRequest() const override;

protected:
  explicit CRtspOptionsRequest(bool addDefaultHeaders);
};
