#include "rtsp/RtspServerResponseHeader.h"

#include <new>

CRtspServerResponseHeader::~CRtspServerResponseHeader()
{
  FreeAndClear(this->server);
}

bool CRtspServerResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseTextValue(line, length, L"Server", this->server);
}

bool CRtspServerResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspServerResponseHeader *header = dynamic_cast<CRtspServerResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  return ReplaceText(header->server, this->server);
}

CHttpHeader *CRtspServerResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspServerResponseHeader();
}

const wchar_t *CRtspServerResponseHeader::GetServer() const
{
  return this->server;
}
