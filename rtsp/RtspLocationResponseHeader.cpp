/*
 * Reads the Location line with the shared text parser; the kept text is handed out as the target
 * URI.
 */
#include "rtsp/RtspLocationResponseHeader.h"

#include <new>

bool CRtspLocationResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseText(line, length, L"Location");
}

CHttpHeader *CRtspLocationResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspLocationResponseHeader();
}

const wchar_t *CRtspLocationResponseHeader::GetUri() const
{
  return this->text;
}
