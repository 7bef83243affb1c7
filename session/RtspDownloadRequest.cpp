#include "session/RtspDownloadRequest.h"

#include "common/Clone.h"

#include <new>

CDownloadRequest *CRtspDownloadRequest::Clone() const
{
  return FinishClone(this, new (std::nothrow) CRtspDownloadRequest());
}

bool CRtspDownloadRequest::CloneInternal(CDownloadRequest *target) const
{
  CRtspDownloadRequest *rtspTarget = dynamic_cast<CRtspDownloadRequest *>(target);
  if (rtspTarget == nullptr)
    return (target == nullptr) ? false : this->CDownloadRequest::CloneInternal(target);
  return this->CloneInternal(rtspTarget);
}

bool CRtspDownloadRequest::CloneInternal(CRtspDownloadRequest *target) const
{
  if (target == nullptr)
    return false;
  // SetUrl frees whatever the target held, so copying into a used target does not leak.
  return target->SetUrl(this->GetUrl());
}
