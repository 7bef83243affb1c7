/*
 * Supplies the OPTIONS method name; the public constructor asks for the default headers, while
 * CreateRequest makes an object without them.
 */
#include "rtsp/RtspOptionsRequest.h"

#include <new>

CRtspOptionsRequest::CRtspOptionsRequest() : CRtspRequest(true) {}

CRtspOptionsRequest::CRtspOptionsRequest(bool addDefaultHeaders) : CRtspRequest(addDefaultHeaders) {}

const wchar_t *CRtspOptionsRequest::GetMethod() const
{
  return L"OPTIONS";
}

CRtspRequest *CRtspOptionsRequest::CreateRequest() const
{
  return new (std::nothrow) CRtspOptionsRequest(false);
}
