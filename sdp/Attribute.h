#pragma once

// An a= line: an attribute name, optionally followed by ':' and a value. The specialisations
// (control, rtpmap, property) set their own tag, so readers tell the kinds apart with IsTag.

#include "sdp/SessionTag.h"

class CAttribute : public CSessionTag
{
public:
  ~CAttribute() override;

  unsigned Parse(const wchar_t *text, unsigned length) override;
  void Clear() override;

  virtual const wchar_t *GetAttribute() const;
  // The text after the first ':', null for an attribute without value.
  virtual const wchar_t *GetValue() const;

protected:
  wchar_t *attribute = nullptr;
  wchar_t *value = nullptr;
};
