#pragma once

// A wait on a set of sockets that is kept across waits: the sockets are registered once and each
// wait costs the same however many of them there are, where a poll hands the whole list to the
// system every time. The caller hands over its list before every wait; the set is registered anew
// only when that list differs from the registered one. Each socket comes with an identity that the
// caller changes whenever the socket behind a descriptor may have been replaced: a descriptor
// closed and opened again gets the same number, and the closed socket has left the set silently.
// An epoll set on Linux.

#include "platform/Socket.h"

#include <cstdint>
#include <vector>

class CEventPoll
{
public:
  // The set is made at once; without it (the process has no descriptor left) the poll is not
  // valid and every call fails.
  CEventPoll();
  ~CEventPoll();
  CEventPoll(const CEventPoll &) = delete;
  CEventPoll &operator=(const CEventPoll &) = delete;

  bool IsValid() const { return this->descriptor >= 0; }

  // Registers the entries' sockets (identities[i] belongs to entries[i]) unless the set holds
  // exactly these already. A caller whose sockets may be closed by another thread calls it while
  // it keeps them open (under the lock their owner closes them with); a socket closed after that
  // leaves the set by itself, and the next Update sees its new identity.
  HRESULT Update(const SOCKET_POLL_ENTRY *entries, const uint64_t *identities, unsigned count);

  // Waits until one of the entries' sockets is readable or the time-out (milliseconds, INFINITE
  // for none) has passed, and sets every entry's returned events as SocketPoll does; updates the
  // set first (see Update). Only reading is waited for (the entries' events are not looked at);
  // INVALID_SOCKET entries are ignored. readyCount gets the number of entries with returned events.
  HRESULT Wait(SOCKET_POLL_ENTRY *entries, const uint64_t *identities, unsigned count, DWORD timeoutMilliseconds,
               unsigned *readyCount);

  // Times the set was registered anew (for the tests).
  unsigned GetRegistrations() const { return this->registrations; }

private:
  struct Registered
  {
    SOCKET socket;
    uint64_t identity;
  };

  bool IsRegistered(const SOCKET_POLL_ENTRY *entries, const uint64_t *identities, unsigned count) const;
  HRESULT Register(const SOCKET_POLL_ENTRY *entries, const uint64_t *identities, unsigned count);

  int descriptor = -1;
  std::vector<Registered> registered;
  bool registeredKnown = false;
  unsigned registrations = 0;
};
