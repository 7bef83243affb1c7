#pragma once

// DESCRIBE: asks for the session description; the request says it accepts SDP.

#include "rtsp/RtspRequest.h"

class CRtspDescribeRequest : public CRtspRequest
{
public:
  CRtspDescribeRequest();

  const wchar_t *GetMethod() const override;
  CRtspRequest *CreateRequest() const override;

protected:
  explicit CRtspDescribeRequest(bool addDefaultHeaders);
};
