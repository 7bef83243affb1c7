#include "rtsp/RtspContentBaseResponseHeader.h"

#include <new>

CRtspContentBaseResponseHeader::~CRtspContentBaseResponseHeader()
{
  FreeAndClear(this->uri);
}

bool CRtspContentBaseResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseTextValue(line, length, L"Content-Base", this->uri);
}

bool CRtspContentBaseResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspContentBaseResponseHeader *header = dynamic_cast<CRtspContentBaseResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  return ReplaceText(header->uri, this->uri);
}

CHttpHeader *CRtspContentBaseResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspContentBaseResponseHeader();
}

const wchar_t *CRtspContentBaseResponseHeader::GetUri() const
{
  return this->uri;
}
