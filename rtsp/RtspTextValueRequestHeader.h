#pragma once

// A request header whose value is one line of text the client sets as it stands ("Authorization",
// "User-Agent"). A value with a line break (or another control character) would end the header
// line and start another: such a value is refused, not sent. The headers differ only in their
// name and in the name of their accessors.

#include "rtsp/RtspRequestHeader.h"

class CRtspTextValueRequestHeader : public CRtspRequestHeader
{
public:
  ~CRtspTextValueRequestHeader() override;

  const wchar_t *GetValue() override;
  bool CloneInternal(CHttpHeader *target) const override;

protected:
  CRtspTextValueRequestHeader() = default;
  // Stores a copy (null clears); false when a present value cannot be copied or is not one line,
  // which leaves none.
  bool SetText(const wchar_t *value);

  wchar_t *text = nullptr;
};
