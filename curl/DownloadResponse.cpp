/*
 * Holds the outcome of a transfer: two codes and a byte buffer that the object owns. The
 * constructor leaves the buffer null when memory runs out, so a caller of GetReceivedData has to
 * test for null, and Clone gives up on a new object in that state.
 */
#include "curl/DownloadResponse.h"

#include "common/StringHelpers.h"

#include <memory>
#include <new>

CDownloadResponse::CDownloadResponse()
{
  this->receivedData = new (std::nothrow) CLinearBuffer();
}

CDownloadResponse::~CDownloadResponse()
{
  if (this->receivedData != nullptr)
    this->receivedData->Release();
  DeleteAndClear(this->receivedData);
}

CLinearBuffer *CDownloadResponse::GetReceivedData() const
{
  return this->receivedData;
}

int CDownloadResponse::GetResultCode() const
{
  return this->resultCode;
}

unsigned CDownloadResponse::GetResponseCode() const
{
  return this->responseCode;
}

void CDownloadResponse::SetResultCode(int code)
{
  this->resultCode = code;
}

void CDownloadResponse::SetResponseCode(unsigned code)
{
  this->responseCode = code;
}

CDownloadResponse *CDownloadResponse::Clone() const
{
  std::unique_ptr<CDownloadResponse> copy(new (std::nothrow) CDownloadResponse());
  if (copy == nullptr || copy->receivedData == nullptr || !this->CloneInternal(copy.get()))
    return nullptr;
  return copy.release();
}

bool CDownloadResponse::CloneInternal(CDownloadResponse *target) const
{
  if (target == nullptr)
    return false;
  target->resultCode = this->resultCode;
  target->responseCode = this->responseCode;
  CLinearBuffer *copy = nullptr;
  if (this->receivedData != nullptr)
  {
    copy = this->receivedData->Clone();
    if (copy == nullptr)
      return false;
  }
  // The source was cloned before this step, so a failed clone leaves the target's old buffer in
  // place, although its two codes are already overwritten.
  DeleteAndClear(target->receivedData);
  target->receivedData = copy;
  return true;
}
