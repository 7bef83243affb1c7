/*
 * Supplies the header name and passes the credentials through the text kept by the base class.
 */
#include "rtsp/RtspAuthorizationRequestHeader.h"

#include <new>

const wchar_t *CRtspAuthorizationRequestHeader::GetName() const
{
  return L"Authorization";
}

CHttpHeader *CRtspAuthorizationRequestHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspAuthorizationRequestHeader();
}

const wchar_t *CRtspAuthorizationRequestHeader::GetAuthorization() const
{
  // The held text itself, not a copy: fetch it again after SetAuthorization.
  return this->text;
}

bool CRtspAuthorizationRequestHeader::SetAuthorization(const wchar_t *authorization)
{
  return this->SetText(authorization);
}
