#pragma once

// Picks the line class of a session-description line by its letter and lets it read the line.

#include "sdp/SessionTag.h"

class CSessionTagFactory
{
public:
  CSessionTagFactory() = default;
  CSessionTagFactory(const CSessionTagFactory &) = delete;
  CSessionTagFactory &operator=(const CSessionTagFactory &) = delete;

  virtual ~CSessionTagFactory() = default;

  // A new tag of the class that accepted the line at text (length characters up to the end of the
  // description), owned by the caller. consumed receives the characters the line took, line end
  // included, or 0 when the line was refused; a refused line of a known letter still returns the
  // plain tag (with 0); a line that is not a tag at all, or a failed allocation, returns null.
  virtual CSessionTag *CreateSessionTag(const wchar_t *text, unsigned length, unsigned *consumed) const;
};
