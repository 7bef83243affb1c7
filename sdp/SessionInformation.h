#pragma once

// The i= line: free text about the session.

#include "sdp/SessionTag.h"

class CSessionInformation : public CSessionTag
{
public:
  ~CSessionInformation() override;

  unsigned Parse(const wchar_t *text, unsigned length) override;
  void Clear() override;

  const wchar_t *GetSessionInformation() const { return this->sessionInformation; }

protected:
  wchar_t *sessionInformation = nullptr;
};
