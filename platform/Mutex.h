#pragma once

// Recursive mutexes: unnamed ones for one process, and named ones that serialise across threads
// and processes (used for the shared log file).

#include "platform/Handle.h"

// An unnamed mutex when name is null, else the system-wide mutex of that name (opened if it exists).
// A thread that holds the mutex may take it again. Null on failure (GetLastError tells why).
HANDLE CreateMutexW(void *attributes, bool initialOwner, const wchar_t *name);
// Releases one hold of the calling thread; false if the thread does not hold the mutex.
bool ReleaseMutex(HANDLE mutex);
