#pragma once

// PLAY: starts the delivery of the session's media, optionally for a range of normal play time.

#include "rtsp/RtspRequest.h"

class CRtspPlayRequest : public CRtspRequest
{
public:
  CRtspPlayRequest();

  const wchar_t *GetMethod() const override;
  CRtspRequest *CreateRequest() const override;

  // slot 18: the start of the range in seconds; UINT_MAX takes the start out of the range.
  virtual bool SetStartTime(unsigned startTime);
  // slot 19: the same for the end of the range.
  virtual bool SetEndTime(unsigned endTime);

protected:
  explicit CRtspPlayRequest(bool addDefaultHeaders);

private:
  bool SetRangeTime(unsigned time, unsigned bit);
};
