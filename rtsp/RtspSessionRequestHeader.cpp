/*
 * Holds an owned copy of the session identifier and gives it out as the header's value, so
 * GetValue and GetSessionId return the same pointer. That pointer ends with the next SetSessionId
 * or with the header.
 */
#include "rtsp/RtspSessionRequestHeader.h"

#include <new>

CRtspSessionRequestHeader::~CRtspSessionRequestHeader()
{
  FreeAndClear(this->sessionId);
}

const wchar_t *CRtspSessionRequestHeader::GetName() const
{
  return L"Session";
}

const wchar_t *CRtspSessionRequestHeader::GetValue()
{
  return this->sessionId;
}

bool CRtspSessionRequestHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspSessionRequestHeader *header = dynamic_cast<CRtspSessionRequestHeader *>(target);
  if (header == nullptr || !this->CRtspRequestHeader::CloneInternal(target))
    return false;
  return header->SetSessionId(this->sessionId);
}

CHttpHeader *CRtspSessionRequestHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspSessionRequestHeader();
}

const wchar_t *CRtspSessionRequestHeader::GetSessionId() const
{
  return this->sessionId;
}

bool CRtspSessionRequestHeader::SetSessionId(const wchar_t *sessionId)
{
  // The old identifier goes first, so a failed copy leaves none rather than a stale one.
  FreeAndClear(this->sessionId);
  this->sessionId = DuplicateString(sessionId);
  return sessionId == nullptr || this->sessionId != nullptr;
}
