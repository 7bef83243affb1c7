/*
 * Supplies the GET_PARAMETER method name; the public constructor asks for the default headers,
 * while CreateRequest makes an object without them.
 */
#include "rtsp/RtspGetParameterRequest.h"

#include <new>

CRtspGetParameterRequest::CRtspGetParameterRequest() : CRtspRequest(true) {}

CRtspGetParameterRequest::CRtspGetParameterRequest(bool addDefaultHeaders) : CRtspRequest(addDefaultHeaders) {}

const wchar_t *CRtspGetParameterRequest::GetMethod() const
{
  return L"GET_PARAMETER";
}

CRtspRequest *CRtspGetParameterRequest::CreateRequest() const
{
  return new (std::nothrow) CRtspGetParameterRequest(false);
}
