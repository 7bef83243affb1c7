/*
 * Uses an eventfd counter as a flag that can be polled: Signal adds one, which makes the
 * descriptor readable, and Clear reads the counter back to zero.
 */
#include "platform/WakeupEvent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

CWakeupEvent::CWakeupEvent()
{
  // Non-blocking, so Clear without a pending signal returns at once. A failed call gives -1, the
  // invalid state.
  this->descriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CWakeupEvent::~CWakeupEvent()
{
  if (this->descriptor >= 0)
    close(this->descriptor);
}

SOCKET CWakeupEvent::GetDescriptor() const
{
  return this->IsValid() ? static_cast<SOCKET>(this->descriptor) : INVALID_SOCKET;
}

void CWakeupEvent::Signal()
{
  if (this->descriptor < 0)
    return;
  const uint64_t one = 1;
  // A full counter (never reached in practice) or EAGAIN still leaves the descriptor readable.
  ssize_t written = 0;
  do
    written = write(this->descriptor, &one, sizeof(one));
  while (written < 0 && errno == EINTR);
}

void CWakeupEvent::Clear()
{
  if (this->descriptor < 0)
    return;
  // One read takes the whole counter: after three signals it yields 3 and leaves 0.
  uint64_t count = 0;
  ssize_t got = 0;
  do
    got = read(this->descriptor, &count, sizeof(count));
  while (got < 0 && errno == EINTR);
}
