/*
 * Builds the PLAY request and keeps its optional Range header in step with the start and end
 * times. Both setters go through SetRangeTime, which adds the header with the first time given,
 * changes it in place, and removes it when its last end is taken out.
 */
#include "rtsp/RtspPlayRequest.h"

#include "rtsp/RtspRangeRequestHeader.h"

#include <climits>
#include <new>

namespace
{
void SetTime(CRtspNormalPlayTimeRangeRequestHeader *header, unsigned bit, unsigned time)
{
  if (bit == RTSP_RANGE_FLAG_START_TIME)
    header->SetStartTime(time);
  else
    header->SetEndTime(time);
}
} // namespace

CRtspPlayRequest::CRtspPlayRequest() : CRtspRequest(true) {}

CRtspPlayRequest::CRtspPlayRequest(bool addDefaultHeaders) : CRtspRequest(addDefaultHeaders) {}

const wchar_t *CRtspPlayRequest::GetMethod() const
{
  return L"PLAY";
}

CRtspRequest *CRtspPlayRequest::CreateRequest() const
{
  return new (std::nothrow) CRtspPlayRequest(false);
}

bool CRtspPlayRequest::SetStartTime(unsigned startTime)
{
  return this->SetRangeTime(startTime, RTSP_RANGE_FLAG_START_TIME);
}

bool CRtspPlayRequest::SetEndTime(unsigned endTime)
{
  return this->SetRangeTime(endTime, RTSP_RANGE_FLAG_END_TIME);
}

bool CRtspPlayRequest::SetRangeTime(unsigned time, unsigned bit)
{
  if (this->requestHeaders == nullptr)
    return false;
  // The two flags add up to 3, so taking away the given one leaves the other: 3 - 1 = 2.
  const unsigned otherBit = RTSP_RANGE_FLAG_START_TIME + RTSP_RANGE_FLAG_END_TIME - bit;
  const int index = this->requestHeaders->IndexOfKey(L"Range", &kMatchCase);

  if (index == -1)
  {
    // There is no range, so there is no end to take out: this counts as success.
    if (time == UINT_MAX)
      return true;
    CRtspNormalPlayTimeRangeRequestHeader *header = new (std::nothrow) CRtspNormalPlayTimeRangeRequestHeader();
    if (header == nullptr)
      return false;
    SetTime(header, bit, time);
    // Setting a time does not flag it; without this call the header would have no value.
    header->SetFlags(bit);
    if (!this->requestHeaders->Add(header))
    {
      // A header the collection did not take still belongs to this method.
      delete header;
      return false;
    }
    return true;
  }

  CRtspNormalPlayTimeRangeRequestHeader *header =
      dynamic_cast<CRtspNormalPlayTimeRangeRequestHeader *>(this->requestHeaders->ItemAt(static_cast<unsigned>(index)));
  // A Range header of another class cannot be edited as normal play time, so it is left as it is.
  if (header == nullptr)
    return false;
  if (time != UINT_MAX)
  {
    // Moving an end of an existing range: the new time joins the range.
    SetTime(header, bit, time);
    // Start 10 followed by end 20 gives flags 1 | 2 = 3, sent as "npt=10-20".
    header->SetFlags(header->GetFlags() | bit);
    return true;
  }
  // Taking an end out: the range stays while its other end is given.
  if (!header->IsSetFlags(otherBit))
    return this->requestHeaders->RemoveAt(static_cast<unsigned>(index));
  SetTime(header, bit, UINT_MAX);
  // Taking the start out of that range gives 3 & ~1 = 2, sent as "npt=-20".
  header->SetFlags(header->GetFlags() & ~bit);
  return true;
}
