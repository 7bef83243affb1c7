/*
 * Reads the Content-Base line with the shared text parser; the kept text serves as the URI and is
 * not resolved here.
 */
#include "rtsp/RtspContentBaseResponseHeader.h"

#include <new>

bool CRtspContentBaseResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseText(line, length, L"Content-Base");
}

CHttpHeader *CRtspContentBaseResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspContentBaseResponseHeader();
}

const wchar_t *CRtspContentBaseResponseHeader::GetUri() const
{
  return this->text;
}
