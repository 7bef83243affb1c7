/*
 * Builds the wire line of a request header from the name and value its class answers, and lets the
 * collection copy headers and look them up by name.
 */
#include "rtsp/RtspRequestHeader.h"

CRtspRequestHeader::~CRtspRequestHeader()
{
  FreeAndClear(this->requestHeader);
}

bool CRtspRequestHeader::SetName(const wchar_t *)
{
  return false;
}

bool CRtspRequestHeader::SetValue(const wchar_t *)
{
  return false;
}

const wchar_t *CRtspRequestHeader::GetRequestHeader()
{
  // The old line goes first, so a failed rebuild gives null and not a stale line.
  FreeAndClear(this->requestHeader);
  const wchar_t *headerName = this->GetName();
  const wchar_t *headerValue = this->GetValue();
  if (headerName == nullptr || headerValue == nullptr)
    return nullptr;
  this->requestHeader = AllocFormatted(L"%s: %s\r\n", headerName, headerValue);
  return this->requestHeader;
}

void CRtspRequestHeader::TakeHeldValue(wchar_t *formatted)
{
  // Ownership of formatted passes to this object; it must not be the pointer held now, which is
  // freed first.
  FreeAndClear(this->value);
  this->value = formatted;
}

CRtspRequestHeaderCollection::~CRtspRequestHeaderCollection()
{
  this->Clear();
}

CRtspRequestHeader *CRtspRequestHeaderCollection::CloneItem(CRtspRequestHeader *item) const
{
  if (item == nullptr)
    return nullptr;
  CHttpHeader *copy = item->Clone();
  CRtspRequestHeader *header = dynamic_cast<CRtspRequestHeader *>(copy);
  if (header == nullptr)
    delete copy;
  return header;
}

const wchar_t *CRtspRequestHeaderCollection::KeyOf(CRtspRequestHeader *item) const
{
  return (item == nullptr) ? nullptr : item->GetName();
}
