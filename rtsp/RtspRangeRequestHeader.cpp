/*
 * Holds a start and an end time with flags that say which of them count, and writes the header
 * value from these on request. The times and flags are set separately, so a caller that sets a
 * time must also flag it to have it sent.
 */
#include "rtsp/RtspRangeRequestHeader.h"

#include <new>

const wchar_t *CRtspNormalPlayTimeRangeRequestHeader::GetName() const
{
  return L"Range";
}

const wchar_t *CRtspNormalPlayTimeRangeRequestHeader::GetValue()
{
  wchar_t *formatted = nullptr;
  // Both ends are tested first, because the start test alone also holds when both are flagged and
  // would drop the end.
  if (this->IsSetFlags(RTSP_RANGE_FLAG_START_TIME | RTSP_RANGE_FLAG_END_TIME))
    formatted = AllocFormatted(L"npt=%u-%u", this->startTime, this->endTime);
  else if (this->IsSetStartTime())
    formatted = AllocFormatted(L"npt=%u-", this->startTime);
  else if (this->IsSetEndTime())
    formatted = AllocFormatted(L"npt=-%u", this->endTime);
  // The text is built anew on each call and replaces the held value, so a pointer from an earlier
  // call should not be kept. With neither end flagged, null is handed over.
  this->TakeHeldValue(formatted);
  return this->value;
}

bool CRtspNormalPlayTimeRangeRequestHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspNormalPlayTimeRangeRequestHeader *header = dynamic_cast<CRtspNormalPlayTimeRangeRequestHeader *>(target);
  if (header == nullptr || !this->CRtspRangeRequestHeader::CloneInternal(target))
    return false;
  // These fields are what the clone's GetValue formats from, so a field added to the range must be
  // copied here too.
  header->flags = this->flags;
  header->startTime = this->startTime;
  header->endTime = this->endTime;
  return true;
}

CHttpHeader *CRtspNormalPlayTimeRangeRequestHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspNormalPlayTimeRangeRequestHeader();
}

unsigned CRtspNormalPlayTimeRangeRequestHeader::GetStartTime() const
{
  return this->startTime;
}

unsigned CRtspNormalPlayTimeRangeRequestHeader::GetEndTime() const
{
  return this->endTime;
}

unsigned CRtspNormalPlayTimeRangeRequestHeader::GetFlags() const
{
  return this->flags;
}

void CRtspNormalPlayTimeRangeRequestHeader::SetStartTime(unsigned startTime)
{
  this->startTime = startTime;
}

void CRtspNormalPlayTimeRangeRequestHeader::SetEndTime(unsigned endTime)
{
  this->endTime = endTime;
}

void CRtspNormalPlayTimeRangeRequestHeader::SetFlags(unsigned flags)
{
  // To add or drop one end, combine with GetFlags first; passing a single bit unflags the other
  // end.
  this->flags = flags;
}

bool CRtspNormalPlayTimeRangeRequestHeader::IsSetStartTime() const
{
  return this->IsSetFlags(RTSP_RANGE_FLAG_START_TIME);
}

bool CRtspNormalPlayTimeRangeRequestHeader::IsSetEndTime() const
{
  return this->IsSetFlags(RTSP_RANGE_FLAG_END_TIME);
}

bool CRtspNormalPlayTimeRangeRequestHeader::IsSetFlags(unsigned mask) const
{
  // Every bit of the mask must be set: with only the start flagged, mask 3 gives 1 & 3 = 1, which
  // is not 3, so the answer is false.
  return (this->flags & mask) == mask;
}
