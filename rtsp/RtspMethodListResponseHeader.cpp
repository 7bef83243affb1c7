/*
 * Shared core of the headers that list methods. A derived class passes its header name to
 * ParseMethodList, which turns the value into flags; the IsDefined queries then each test one bit
 * of them through IsSetFlags. Cloning copies the flags along with the base part.
 */
#include "rtsp/RtspMethodListResponseHeader.h"

#include <typeinfo>

bool CRtspMethodListResponseHeader::ParseMethodList(const wchar_t *line, unsigned length, const wchar_t *name)
{
  // Reset first, so a refused line does not leave the flags of an earlier one.
  this->flags = 0;
  if (!this->ParseNamed(line, length, name))
    return false;
  // Needs the value that ParseNamed has just read, so it cannot move above that call.
  this->flags = ParseRtspMethodFlags(this->value);
  return this->SetResponseHeaderType(name);
}

bool CRtspMethodListResponseHeader::CloneInternal(CHttpHeader *target) const
{
  // Only into a header of the same name's class: a "Public" copy is never an "Allow" header.
  CRtspMethodListResponseHeader *header = dynamic_cast<CRtspMethodListResponseHeader *>(target);
  // The null test must come before typeid dereferences the pointer, and the flags are copied only
  // once the base part has been.
  if (header == nullptr || typeid(*header) != typeid(*this) || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  header->flags = this->flags;
  return true;
}

bool CRtspMethodListResponseHeader::IsDefinedDescribeMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_DESCRIBE);
}

bool CRtspMethodListResponseHeader::IsDefinedAnnounceMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_ANNOUNCE);
}

bool CRtspMethodListResponseHeader::IsDefinedGetParameterMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_GET_PARAMETER);
}

bool CRtspMethodListResponseHeader::IsDefinedOptionsMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_OPTIONS);
}

bool CRtspMethodListResponseHeader::IsDefinedPauseMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_PAUSE);
}

bool CRtspMethodListResponseHeader::IsDefinedPlayMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_PLAY);
}

bool CRtspMethodListResponseHeader::IsDefinedRecordMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_RECORD);
}

bool CRtspMethodListResponseHeader::IsDefinedRedirectMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_REDIRECT);
}

bool CRtspMethodListResponseHeader::IsDefinedSetupMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_SETUP);
}

bool CRtspMethodListResponseHeader::IsDefinedSetParameterMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_SET_PARAMETER);
}

bool CRtspMethodListResponseHeader::IsDefinedTeardownMethod() const
{
  return this->IsSetFlags(RTSP_METHOD_FLAG_TEARDOWN);
}

bool CRtspMethodListResponseHeader::IsSetFlags(unsigned mask) const
{
  // Compared with the mask, not with zero, so one listed method out of two is not enough: flags
  // 0x028 with mask 0x120 (SETUP and PLAY) leave 0x020, which gives false. An empty mask gives
  // true.
  return (this->flags & mask) == mask;
}
