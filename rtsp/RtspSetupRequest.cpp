/*
 * Builds a SETUP request that adds a Transport header to the defaults of the base. CreateRequest
 * passes false, so its object starts without that header.
 */
#include "rtsp/RtspSetupRequest.h"

#include <new>

CRtspSetupRequest::CRtspSetupRequest() : CRtspSetupRequest(true) {}

CRtspSetupRequest::CRtspSetupRequest(bool addDefaultHeaders) : CRtspRequest(addDefaultHeaders)
{
  if (addDefaultHeaders)
    this->AddDefaultHeader(new (std::nothrow) CRtspTransportRequestHeader());
}

const wchar_t *CRtspSetupRequest::GetMethod() const
{
  return L"SETUP";
}

CRtspRequest *CRtspSetupRequest::CreateRequest() const
{
  return new (std::nothrow) CRtspSetupRequest(false);
}

CRtspTransportRequestHeader *CRtspSetupRequest::GetTransportRequestHeader() const
{
  // A request without a header collection has no Transport header to give.
  if (this->requestHeaders == nullptr)
    return nullptr;
  return this->requestHeaders->FindAs<CRtspTransportRequestHeader>(L"Transport");
}
