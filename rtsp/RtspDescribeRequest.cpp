/*
 * Builds the DESCRIBE request, which adds an Accept header for SDP to the default headers.
 */
#include "rtsp/RtspDescribeRequest.h"

#include "rtsp/RtspAcceptRequestHeader.h"

#include <new>

CRtspDescribeRequest::CRtspDescribeRequest() : CRtspDescribeRequest(true) {}

CRtspDescribeRequest::CRtspDescribeRequest(bool addDefaultHeaders) : CRtspRequest(addDefaultHeaders)
{
  if (addDefaultHeaders)
    this->AddDefaultHeader(new (std::nothrow) CRtspAcceptApplicationSdpRequestHeader());
}

const wchar_t *CRtspDescribeRequest::GetMethod() const
{
  return L"DESCRIBE";
}

CRtspRequest *CRtspDescribeRequest::CreateRequest() const
{
  // Made without default headers, so it has no Accept header until one is added.
  return new (std::nothrow) CRtspDescribeRequest(false);
}
