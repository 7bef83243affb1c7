#pragma once

// 'a=control:<url>': the control URL of the session or of one media section, relative
// ('trackID=1'), absolute, or '*' for the session's own URL.

#include "sdp/Attribute.h"

class CControlAttribute : public CAttribute
{
public:
  ~CControlAttribute() override;

  unsigned Parse(const wchar_t *text, unsigned length) override;
  void Clear() override;

  virtual const wchar_t *GetControlUrl() const;
  virtual bool IsAsterisk() const;

  static constexpr unsigned kFlagAsterisk = 0x00000001;

protected:
  unsigned flags = 0;
  wchar_t *controlUrl = nullptr;
};
