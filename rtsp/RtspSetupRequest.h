#pragma once

// SETUP: proposes a transport for one track; the Transport header is filled by the caller.

#include "rtsp/RtspRequest.h"
#include "rtsp/RtspTransportRequestHeader.h"

class CRtspSetupRequest : public CRtspRequest
{
public:
  CRtspSetupRequest();

  const wchar_t *GetMethod() const override;
  CRtspRequest *CreateRequest() const override;

  // slot 18: the request's "Transport" header, or null.
  virtual CRtspTransportRequestHeader *GetTransportRequestHeader() const;

protected:
  explicit CRtspSetupRequest(bool addDefaultHeaders);
};
