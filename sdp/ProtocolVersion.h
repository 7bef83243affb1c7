#pragma once

// The v= line: the protocol version of the description.

#include "sdp/SessionTag.h"

class CProtocolVersion : public CSessionTag
{
public:
  unsigned Parse(const wchar_t *text, unsigned length) override;

  virtual unsigned GetVersion() const;
  virtual void SetVersion(unsigned value);

protected:
  unsigned version = 0;
};
