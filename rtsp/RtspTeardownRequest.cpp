/*
 * Supplies the TEARDOWN method name; the public constructor asks the base for default headers,
 * while CreateRequest does not.
 */
#include "rtsp/RtspTeardownRequest.h"

#include <new>

CRtspTeardownRequest::CRtspTeardownRequest() : CRtspRequest(true) {}

CRtspTeardownRequest::CRtspTeardownRequest(bool addDefaultHeaders) : CRtspRequest(addDefaultHeaders) {}

const wchar_t *CRtspTeardownRequest::GetMethod() const
{
  return L"TEARDOWN";
}

CRtspRequest *CRtspTeardownRequest::CreateRequest() const
{
  return new (std::nothrow) CRtspTeardownRequest(false);
}
