#pragma once

// A header whose typed field is its value as it stands ("Content-Base", "Content-Location",
// "Location", "Server", "Content-Type"): the field is a copy of the trimmed value, nothing more is
// checked. The headers differ only in their name and in the name of their accessor.

#include "rtsp/RtspResponseHeader.h"

class CRtspTextValueResponseHeader : public CRtspResponseHeader
{
public:
  ~CRtspTextValueResponseHeader() override;

  bool CloneInternal(CHttpHeader *target) const override;

protected:
  CRtspTextValueResponseHeader() = default;
  // The line is accepted when it carries the canonical name; the field becomes its value.
  bool ParseText(const wchar_t *line, unsigned length, const wchar_t *canonicalName);

  wchar_t *text = nullptr;
};
