#pragma once

// "Content-Length": the number of body bytes after the empty line.

#include "rtsp/RtspResponseHeader.h"

#include <climits>

class CRtspContentLengthResponseHeader : public CRtspResponseHeader
{
public:
  CRtspContentLengthResponseHeader() = default;

  using CHttpHeader::Parse;
  // Refuses a value without a number.
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 16: UINT_MAX when none was read.
  virtual unsigned GetContentLength() const;

protected:
  unsigned contentLength = UINT_MAX;
};
