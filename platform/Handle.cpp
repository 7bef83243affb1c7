/*
 * Resolves an opaque HANDLE to its CPlatformObject and forwards the wait to the object's own
 * override; closing deletes the object.
 */
#include "platform/Handle.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
  if (handle == nullptr)
  {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return static_cast<CPlatformObject *>(handle)->Wait(milliseconds);
}

bool CloseHandle(HANDLE handle)
{
  if (handle == nullptr)
  {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  delete static_cast<CPlatformObject *>(handle);
  return true;
}
