#pragma once

// GET_PARAMETER: without a body it asks for nothing and only shows the server that the client is
// still there; the engine uses it to keep a playing session alive.

#include "rtsp/RtspRequest.h"

class CRtspGetParameterRequest : public CRtspRequest
{
public:
  CRtspGetParameterRequest();

  const wchar_t *GetMethod() const override;
  CRtspRequest *CreateRequest() const override;

protected:
  explicit CRtspGetParameterRequest(bool addDefaultHeaders);
};
