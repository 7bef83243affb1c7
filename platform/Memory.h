#pragma once

// The task allocator: every string and raw block of the system comes from here.

#include "platform/Types.h"

void *CoTaskMemAlloc(size_t size);
void *CoTaskMemRealloc(void *block, size_t size);
void CoTaskMemFree(void *block);

// Test hook: the allocator refuses the (countdown + 1)-th allocation from now on, once; -1 turns
// failing off. Lets tests reach the out-of-memory paths the system must survive.
void PlatformFailAllocationAfter(long countdown);
