/*
 * Offers the held header value as a media type, and a variant whose name and value are fixed.
 */
#include "rtsp/RtspAcceptRequestHeader.h"

#include <new>

const wchar_t *CRtspAcceptRequestHeader::GetMediaType()
{
  // GetValue is virtual, so the SDP class answers with its fixed text even after SetMediaType.
  return this->GetValue();
}

bool CRtspAcceptRequestHeader::SetMediaType(const wchar_t *mediaType)
{
  return this->SetHeldValue(mediaType);
}

const wchar_t *CRtspAcceptApplicationSdpRequestHeader::GetName() const
{
  return L"Accept";
}

const wchar_t *CRtspAcceptApplicationSdpRequestHeader::GetValue()
{
  return L"application/sdp";
}

CHttpHeader *CRtspAcceptApplicationSdpRequestHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspAcceptApplicationSdpRequestHeader();
}
