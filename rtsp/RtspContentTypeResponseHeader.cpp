/*
 * Reads the Content-Type line with the shared text parser; parameters after the media type are not
 * split off here.
 */
#include "rtsp/RtspContentTypeResponseHeader.h"

#include <new>

bool CRtspContentTypeResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseText(line, length, L"Content-Type");
}

CHttpHeader *CRtspContentTypeResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspContentTypeResponseHeader();
}

const wchar_t *CRtspContentTypeResponseHeader::GetContentType() const
{
  return this->text;
}
