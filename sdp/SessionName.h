#pragma once

// The s= line: the session's name, any text.

#include "sdp/SessionTag.h"

class CSessionName : public CSessionTag
{
public:
  ~CSessionName() override;

  unsigned Parse(const wchar_t *text, unsigned length) override;
  void Clear() override;

  const wchar_t *GetSessionName() const { return this->sessionName; }

protected:
  wchar_t *sessionName = nullptr;
};
