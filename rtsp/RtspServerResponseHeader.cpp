/*
 * Accepts a "Server" line through the inherited ParseText and gives out the text the base holds,
 * not a copy.
 */
#include "rtsp/RtspServerResponseHeader.h"

#include <new>

bool CRtspServerResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseText(line, length, L"Server");
}

CHttpHeader *CRtspServerResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspServerResponseHeader();
}

const wchar_t *CRtspServerResponseHeader::GetServer() const
{
  return this->text;
}
