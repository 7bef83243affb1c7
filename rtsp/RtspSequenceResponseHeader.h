#pragma once

// "CSeq": the sequence number of the request a response answers.

#include "rtsp/RtspResponseHeader.h"

#include <climits>

class CRtspSequenceResponseHeader : public CRtspResponseHeader
{
public:
  CRtspSequenceResponseHeader() = default;

  using CHttpHeader::Parse;
  // Refuses a value without a number.
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 16: UINT_MAX when none was read.
  virtual unsigned GetSequenceNumber() const;

protected:
  unsigned sequenceNumber = UINT_MAX;
};
