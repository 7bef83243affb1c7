#pragma once

// Threads behind a waitable handle: WaitForSingleObject on the handle waits, with a bound, for the
// thread to end, and CloseHandle lets go of it. There is deliberately no forced termination: a
// thread stopped at an arbitrary point may hold a lock or be inside a library, so owners ask their
// threads to finish and wait for them.

#include "platform/Handle.h"

typedef DWORD (*LPTHREAD_START_ROUTINE)(void *parameter);

// The exit code of a thread that has not ended yet.
constexpr DWORD STILL_ACTIVE = 259;

// Starts a thread that runs start(parameter) at once. A stackSize of 0 takes the default size; no
// creation flags are supported (anything but 0 is refused). The thread's identifier is stored
// through threadId when it is given. Null on failure, with the reason in GetLastError.
HANDLE CreateThread(void *attributes, size_t stackSize, LPTHREAD_START_ROUTINE start, void *parameter,
                    DWORD creationFlags, DWORD *threadId);

// The value the thread's routine returned, or STILL_ACTIVE while it runs. False for a handle that
// is not a thread.
bool GetExitCodeThread(HANDLE thread, DWORD *exitCode);

// Closing the handle of a thread that still runs leaves the thread running on its own.
