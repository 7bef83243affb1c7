#include "rtsp/RtspUserAgentRequestHeader.h"

#include <new>

namespace
{
// A value with a line break (or another control character) would end the header line and start
// another: such a value is refused, not sent.
bool IsSingleLine(const wchar_t *text)
{
  for (; text != nullptr && *text != L'\0'; text++)
    if ((*text < 0x20 && *text != L'\t') || *text == 0x7F)
      return false;
  return true;
}
} // namespace

CRtspUserAgentRequestHeader::~CRtspUserAgentRequestHeader()
{
  FreeAndClear(this->userAgent);
}

const wchar_t *CRtspUserAgentRequestHeader::GetName() const
{
  return L"User-Agent";
}

const wchar_t *CRtspUserAgentRequestHeader::GetValue()
{
  return this->userAgent;
}

bool CRtspUserAgentRequestHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspUserAgentRequestHeader *header = dynamic_cast<CRtspUserAgentRequestHeader *>(target);
  if (header == nullptr || !this->CRtspRequestHeader::CloneInternal(target))
    return false;
  return header->SetUserAgent(this->userAgent);
}

CHttpHeader *CRtspUserAgentRequestHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspUserAgentRequestHeader();
}

const wchar_t *CRtspUserAgentRequestHeader::GetUserAgent() const
{
  return this->userAgent;
}

bool CRtspUserAgentRequestHeader::SetUserAgent(const wchar_t *userAgent)
{
  FreeAndClear(this->userAgent);
  if (!IsSingleLine(userAgent))
    return false;
  this->userAgent = DuplicateString(userAgent);
  return userAgent == nullptr || this->userAgent != nullptr;
}
