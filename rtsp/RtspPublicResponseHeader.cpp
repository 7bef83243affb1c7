/*
 * Reads the Public line through the shared method list parser, which fills the method flags.
 */
#include "rtsp/RtspPublicResponseHeader.h"

#include <new>

bool CRtspPublicResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseMethodList(line, length, L"Public");
}

CHttpHeader *CRtspPublicResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspPublicResponseHeader();
}
