/*
 * Gives the User-Agent header its name, creates empty instances of its own class and hands the
 * text to the inherited text storage.
 */
#include "rtsp/RtspUserAgentRequestHeader.h"

#include <new>

const wchar_t *CRtspUserAgentRequestHeader::GetName() const
{
  return L"User-Agent";
}

CHttpHeader *CRtspUserAgentRequestHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspUserAgentRequestHeader();
}

const wchar_t *CRtspUserAgentRequestHeader::GetUserAgent() const
{
  return this->text;
}

bool CRtspUserAgentRequestHeader::SetUserAgent(const wchar_t *userAgent)
{
  return this->SetText(userAgent);
}
