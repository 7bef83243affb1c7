#pragma once

// Tick counts, sleeping, thread identifiers and the local time.

#include "platform/Types.h"

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system's tick count.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);
DWORD GetCurrentThreadId();
void GetLocalTime(SYSTEMTIME *time);
