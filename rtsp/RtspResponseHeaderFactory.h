#pragma once

// Turns one received header line into the object of the typed class that accepts it, or into a
// plain response header when no class does.

#include "rtsp/RtspResponseHeader.h"

class CRtspResponseHeaderFactory
{
public:
  CRtspResponseHeaderFactory() = default;
  CRtspResponseHeaderFactory(const CRtspResponseHeaderFactory &) = delete;
  CRtspResponseHeaderFactory &operator=(const CRtspResponseHeaderFactory &) = delete;

  // slot 0
  virtual ~CRtspResponseHeaderFactory() = default;
  // slot 1: a new header owned by the caller; null for a null or empty line, a line the plain
  // parse refuses, or a failed allocation. The length only tells an empty line apart.
  virtual CRtspResponseHeader *CreateResponseHeader(const wchar_t *line, unsigned length);
};
