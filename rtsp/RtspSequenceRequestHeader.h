#pragma once

// "Cseq": the sequence number of a request, which the response repeats.

#include "rtsp/RtspRequestHeader.h"

#include <climits>

class CRtspSequenceRequestHeader : public CRtspRequestHeader
{
public:
  CRtspSequenceRequestHeader() = default;

  const wchar_t *GetName() const override;
  // The number's text is kept as the value itself, so this header takes text like a plain one.
  bool SetValue(const wchar_t *value) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 15
  virtual unsigned GetSequenceNumber() const;
  // slot 16: stores the number and its decimal text; false when the text cannot be made.
  virtual bool SetSequenceNumber(unsigned sequenceNumber);

protected:
  unsigned sequenceNumber = UINT_MAX;
};
