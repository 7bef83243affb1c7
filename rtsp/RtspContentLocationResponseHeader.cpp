/*
 * Reads the Content-Location line with the shared text parser; the kept text serves as the URI and
 * is not resolved here.
 */
#include "rtsp/RtspContentLocationResponseHeader.h"

#include <new>

bool CRtspContentLocationResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseText(line, length, L"Content-Location");
}

CHttpHeader *CRtspContentLocationResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspContentLocationResponseHeader();
}

const wchar_t *CRtspContentLocationResponseHeader::GetUri() const
{
  return this->text;
}
