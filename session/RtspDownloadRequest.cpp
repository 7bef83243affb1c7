#include "session/RtspDownloadRequest.h"

#include <new>

CDownloadRequest *CRtspDownloadRequest::Clone() const
{
  CRtspDownloadRequest *clone = new (std::nothrow) CRtspDownloadRequest();
  if (clone == nullptr)
    return nullptr;
  if (!this->CloneInternal(clone))
  {
    delete clone;
    return nullptr;
  }
  return clone;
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
