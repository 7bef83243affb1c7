/*
 * Reads the Content-Length value into a number and carries that number along when the header is
 * cloned.
 */
#include "rtsp/RtspContentLengthResponseHeader.h"

#include <new>

bool CRtspContentLengthResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseNumberValue(line, length, L"Content-Length", this->contentLength);
}

bool CRtspContentLengthResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspContentLengthResponseHeader *header = dynamic_cast<CRtspContentLengthResponseHeader *>(target);
  // The base part is copied first, so the target's number changes only when its class fits and the
  // rest was copied.
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  header->contentLength = this->contentLength;
  return true;
}

CHttpHeader *CRtspContentLengthResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspContentLengthResponseHeader();
}

unsigned CRtspContentLengthResponseHeader::GetContentLength() const
{
  return this->contentLength;
}
