#include "rtsp/RtspLocationResponseHeader.h"

#include <new>

CRtspLocationResponseHeader::~CRtspLocationResponseHeader()
{
  FreeAndClear(this->uri);
}

bool CRtspLocationResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseTextValue(line, length, L"Location", this->uri);
}

bool CRtspLocationResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspLocationResponseHeader *header = dynamic_cast<CRtspLocationResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  return ReplaceText(header->uri, this->uri);
}

CHttpHeader *CRtspLocationResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspLocationResponseHeader();
}

const wchar_t *CRtspLocationResponseHeader::GetUri() const
{
  return this->uri;
}
