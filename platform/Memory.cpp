/*
 * Wraps malloc, realloc and free behind a shared countdown that can make one allocation or
 * reallocation fail.
 */
#include "platform/Memory.h"

#include <atomic>
#include <cstdlib>

namespace
{
std::atomic<long> failCountdown{-1};

// A countdown of 2 lets two calls through, refuses the third and ends at -1; a lost exchange
// reloads current and tries again.
bool ShouldFail()
{
  long current = failCountdown.load(std::memory_order_relaxed);
  while (current >= 0)
  {
    if (failCountdown.compare_exchange_weak(current, current - 1, std::memory_order_relaxed))
      return current == 0;
  }
  return false;
}
} // namespace

void *CoTaskMemAlloc(size_t size)
{
  if (ShouldFail())
    return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void *CoTaskMemRealloc(void *block, size_t size)
{
  // A refusal leaves the old block valid and still owned by the caller.
  if (ShouldFail())
    return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

void CoTaskMemFree(void *block)
{
  std::free(block);
}

void PlatformFailAllocationAfter(long countdown)
{
  failCountdown.store(countdown, std::memory_order_relaxed);
}
