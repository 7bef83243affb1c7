#pragma once

// A wake-up descriptor for a thread that waits on sockets: other threads signal it, and the
// waiting thread puts its descriptor among the sockets it polls (readable once signalled) and
// clears it when it woke. A signal stays until it is cleared, so one given between the waiter's
// look at its work and its wait is not lost. An eventfd on Linux.

#include "platform/Socket.h"

class CWakeupEvent
{
public:
  // The descriptor is made at once; without one (the process has no descriptor left) the event
  // is not valid and signalling it does nothing.
  CWakeupEvent();
  ~CWakeupEvent();
  CWakeupEvent(const CWakeupEvent &) = delete;
  CWakeupEvent &operator=(const CWakeupEvent &) = delete;

  bool IsValid() const { return this->descriptor >= 0; }
  // The descriptor to poll for reading; INVALID_SOCKET when the event is not valid.
  SOCKET GetDescriptor() const;
  // May be called from any thread, any number of times before the next Clear.
  void Signal();
  // Takes every signal given so far: the descriptor is no longer readable.
  void Clear();

private:
  int descriptor = -1;
};
