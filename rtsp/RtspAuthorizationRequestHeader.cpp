#include "rtsp/RtspAuthorizationRequestHeader.h"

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

CRtspAuthorizationRequestHeader::~CRtspAuthorizationRequestHeader()
{
  FreeAndClear(this->authorization);
}

const wchar_t *CRtspAuthorizationRequestHeader::GetName() const
{
  return L"Authorization";
}

const wchar_t *CRtspAuthorizationRequestHeader::GetValue()
{
  return this->authorization;
}

bool CRtspAuthorizationRequestHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspAuthorizationRequestHeader *header = dynamic_cast<CRtspAuthorizationRequestHeader *>(target);
  if (header == nullptr || !this->CRtspRequestHeader::CloneInternal(target))
    return false;
  return header->SetAuthorization(this->authorization);
}

CHttpHeader *CRtspAuthorizationRequestHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspAuthorizationRequestHeader();
}

const wchar_t *CRtspAuthorizationRequestHeader::GetAuthorization() const
{
  return this->authorization;
}

bool CRtspAuthorizationRequestHeader::SetAuthorization(const wchar_t *authorization)
{
  FreeAndClear(this->authorization);
  if (!IsSingleLine(authorization))
    return false;
  this->authorization = DuplicateString(authorization);
  return authorization == nullptr || this->authorization != nullptr;
}
