#include "rtsp/RtspAllowResponseHeader.h"

#include <new>

bool CRtspAllowResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  this->flags = 0;
  if (!this->ParseNamed(line, length, L"Allow"))
    return false;
  this->flags = ParseRtspMethodFlags(this->value);
  return this->SetResponseHeaderType(L"Allow");
}

bool CRtspAllowResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspAllowResponseHeader *header = dynamic_cast<CRtspAllowResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  header->flags = this->flags;
  return true;
}

CHttpHeader *CRtspAllowResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspAllowResponseHeader();
}

bool CRtspAllowResponseHeader::IsDefinedDescribeMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_DESCRIBE);
}

bool CRtspAllowResponseHeader::IsDefinedAnnounceMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_ANNOUNCE);
}

bool CRtspAllowResponseHeader::IsDefinedGetParameterMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_GET_PARAMETER);
}

bool CRtspAllowResponseHeader::IsDefinedOptionsMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_OPTIONS);
}

bool CRtspAllowResponseHeader::IsDefinedPauseMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_PAUSE);
}

bool CRtspAllowResponseHeader::IsDefinedPlayMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_PLAY);
}

bool CRtspAllowResponseHeader::IsDefinedRecordMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_RECORD);
}

bool CRtspAllowResponseHeader::IsDefinedRedirectMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_REDIRECT);
}

bool CRtspAllowResponseHeader::IsDefinedSetupMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_SETUP);
}

bool CRtspAllowResponseHeader::IsDefinedSetParameterMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_SET_PARAMETER);
}

bool CRtspAllowResponseHeader::IsDefinedTeardownMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_TEARDOWN);
}

bool CRtspAllowResponseHeader::IsSetFlags(unsigned mask) const
{
  return (this->flags & mask) == mask;
}
