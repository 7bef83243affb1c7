/*
 * Owns one heap copy of the address; Clone starts from an empty object and has the virtual
 * CloneInternal fill it, so a copy that fails halfway is freed and not returned.
 */
#include "curl/DownloadRequest.h"

#include "common/StringHelpers.h"

#include <memory>
#include <new>

CDownloadRequest::~CDownloadRequest()
{
  FreeAndClear(this->url);
}

const wchar_t *CDownloadRequest::GetUrl() const
{
  return this->url;
}

bool CDownloadRequest::SetUrl(const wchar_t *value)
{
  // The old string goes first, so value must not be the pointer GetUrl returned.
  FreeAndClear(this->url);
  if (value == nullptr)
    return true;
  this->url = DuplicateString(value);
  return this->url != nullptr;
}

CDownloadRequest *CDownloadRequest::Clone() const
{
  std::unique_ptr<CDownloadRequest> copy(new (std::nothrow) CDownloadRequest());
  if (copy == nullptr || !this->CloneInternal(copy.get()))
    return nullptr;
  return copy.release();
}

bool CDownloadRequest::CloneInternal(CDownloadRequest *target) const
{
  if (target == nullptr)
    return false;
  return target->SetUrl(this->url);
}
