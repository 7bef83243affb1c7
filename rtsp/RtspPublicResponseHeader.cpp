#include "rtsp/RtspPublicResponseHeader.h"

#include <new>

bool CRtspPublicResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  this->flags = 0;
  if (!this->ParseNamed(line, length, L"Public"))
    return false;
  this->flags = ParseRtspMethodFlags(this->value);
  return this->SetResponseHeaderType(L"Public");
}

bool CRtspPublicResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspPublicResponseHeader *header = dynamic_cast<CRtspPublicResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  header->flags = this->flags;
  return true;
}

CHttpHeader *CRtspPublicResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspPublicResponseHeader();
}

bool CRtspPublicResponseHeader::IsDefinedDescribeMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_DESCRIBE);
}

bool CRtspPublicResponseHeader::IsDefinedAnnounceMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_ANNOUNCE);
}

bool CRtspPublicResponseHeader::IsDefinedGetParameterMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_GET_PARAMETER);
}

bool CRtspPublicResponseHeader::IsDefinedOptionsMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_OPTIONS);
}

bool CRtspPublicResponseHeader::IsDefinedPauseMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_PAUSE);
}

bool CRtspPublicResponseHeader::IsDefinedPlayMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_PLAY);
}

bool CRtspPublicResponseHeader::IsDefinedRecordMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_RECORD);
}

bool CRtspPublicResponseHeader::IsDefinedRedirectMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_REDIRECT);
}

bool CRtspPublicResponseHeader::IsDefinedSetupMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_SETUP);
}

bool CRtspPublicResponseHeader::IsDefinedSetParameterMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_SET_PARAMETER);
}

bool CRtspPublicResponseHeader::IsDefinedTeardownMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_TEARDOWN);
}

bool CRtspPublicResponseHeader::IsSetFlags(unsigned mask) const
{
  return (this->flags & mask) == mask;
}
