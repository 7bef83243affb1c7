#include "rtsp/RtspContentTypeResponseHeader.h"

#include <new>

CRtspContentTypeResponseHeader::~CRtspContentTypeResponseHeader()
{
  FreeAndClear(this->contentType);
}

bool CRtspContentTypeResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseTextValue(line, length, L"Content-Type", this->contentType);
}

bool CRtspContentTypeResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspContentTypeResponseHeader *header = dynamic_cast<CRtspContentTypeResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  return ReplaceText(header->contentType, this->contentType);
}

CHttpHeader *CRtspContentTypeResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspContentTypeResponseHeader();
}

const wchar_t *CRtspContentTypeResponseHeader::GetContentType() const
{
  return this->contentType;
}
