#pragma once

// Holds a mutex for the length of a scope. A null handle means no locking; a failed wait leaves
// the mutex unreleased at the end (it was never taken).

#include "platform/Handle.h"
#include "platform/Mutex.h"

class ScopedMutexLock
{
public:
  ScopedMutexLock(HANDLE mutex, DWORD milliseconds = INFINITE) : mutex(mutex)
  {
    if (this->mutex == nullptr)
      return;
    this->waitResult = WaitForSingleObject(this->mutex, milliseconds);
    if (this->waitResult == WAIT_FAILED)
      this->lastError = GetLastError();
  }

  ~ScopedMutexLock()
  {
    if (this->IsLocked())
      ReleaseMutex(this->mutex);
  }

  ScopedMutexLock(const ScopedMutexLock &) = delete;
  ScopedMutexLock &operator=(const ScopedMutexLock &) = delete;

  bool IsLocked() const { return this->mutex != nullptr && this->waitResult == WAIT_OBJECT_0; }

private:
  HANDLE mutex;
  DWORD waitResult = WAIT_FAILED;
  DWORD lastError = 0;
};
