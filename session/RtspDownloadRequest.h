#pragma once

// The request that carries the stream URL into the session engine's Initialize; the engine keeps
// a copy of it.

#include "curl/DownloadRequest.h"

class CRtspDownloadRequest : public CDownloadRequest
{
public:
  CRtspDownloadRequest() = default;
  ~CRtspDownloadRequest() override = default;

  // slot 3: a new CRtspDownloadRequest with a copy of the URL, null on failure.
  CDownloadRequest *Clone() const override;
  // slot 4
  bool CloneInternal(CDownloadRequest *target) const override;
  // slot 5: copies the URL into the target; false for a null target or a failed copy.
  virtual bool CloneInternal(CRtspDownloadRequest *target) const;
};
