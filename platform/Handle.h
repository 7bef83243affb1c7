#pragma once

// Kernel-object handles: mutexes and threads are objects behind an opaque HANDLE that can be
// waited on with a bounded wait and closed.

#include "platform/Types.h"

class CPlatformObject
{
public:
  virtual ~CPlatformObject() = default;
  // WAIT_OBJECT_0 when signalled or acquired, WAIT_TIMEOUT, or WAIT_FAILED.
  virtual DWORD Wait(DWORD milliseconds) = 0;
};

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
bool CloseHandle(HANDLE handle);
