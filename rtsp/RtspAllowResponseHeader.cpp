/*
 * Reads the Allow line through the shared method list parser, which fills the method flags.
 */
#include "rtsp/RtspAllowResponseHeader.h"

#include <new>

bool CRtspAllowResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseMethodList(line, length, L"Allow");
}

CHttpHeader *CRtspAllowResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspAllowResponseHeader();
}
