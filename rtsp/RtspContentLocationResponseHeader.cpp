#include "rtsp/RtspContentLocationResponseHeader.h"

#include <new>

CRtspContentLocationResponseHeader::~CRtspContentLocationResponseHeader()
{
  FreeAndClear(this->uri);
}

bool CRtspContentLocationResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseTextValue(line, length, L"Content-Location", this->uri);
}

bool CRtspContentLocationResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspContentLocationResponseHeader *header = dynamic_cast<CRtspContentLocationResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  return ReplaceText(header->uri, this->uri);
}

CHttpHeader *CRtspContentLocationResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspContentLocationResponseHeader();
}

const wchar_t *CRtspContentLocationResponseHeader::GetUri() const
{
  return this->uri;
}
