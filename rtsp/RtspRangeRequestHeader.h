#pragma once

// "Range": the part of the presentation a PLAY request asks for, in normal play time (whole
// seconds). The flags say which ends of the range are given.

#include "rtsp/RtspRequestHeader.h"

#include <climits>

constexpr unsigned RTSP_RANGE_FLAG_START_TIME = 0x0001;
constexpr unsigned RTSP_RANGE_FLAG_END_TIME = 0x0002;

class CRtspRangeRequestHeader : public CRtspRequestHeader
{
public:
  CRtspRangeRequestHeader() = default;
};

class CRtspNormalPlayTimeRangeRequestHeader : public CRtspRangeRequestHeader
{
public:
  CRtspNormalPlayTimeRangeRequestHeader() = default;

  const wchar_t *GetName() const override;
  // "npt=start-end", "npt=start-" or "npt=-end" by the flags; null when neither end is flagged.
  const wchar_t *GetValue() override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slots 15-17
  virtual unsigned GetStartTime() const;
  virtual unsigned GetEndTime() const;
  virtual unsigned GetFlags() const;
  // slots 18-20: setting a time leaves the flags alone; SetFlags replaces the whole word.
  virtual void SetStartTime(unsigned startTime);
  virtual void SetEndTime(unsigned endTime);
  virtual void SetFlags(unsigned flags);
  // slots 21-23
  virtual bool IsSetStartTime() const;
  virtual bool IsSetEndTime() const;
  virtual bool IsSetFlags(unsigned mask) const;

protected:
  unsigned flags = 0;
  unsigned startTime = UINT_MAX;
  unsigned endTime = UINT_MAX;
};
