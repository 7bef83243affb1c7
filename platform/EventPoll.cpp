/*
 * Waits on many sockets through epoll and keeps their registration between calls. Wait first runs
 * Update, which compares the caller's entries and identities with the remembered set and registers
 * anew only if they differ. Each registration carries the index of its entry, which Wait uses to
 * write events back into the caller's array.
 */
#include "platform/EventPoll.h"

#include "platform/SocketNative.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace
{
constexpr unsigned kEventsAtOnce = 64;

int DescriptorOf(SOCKET socket)
{
  // A value beyond INT_MAX cannot be a descriptor; -1 makes Register pass over it.
  return (socket > static_cast<SOCKET>(INT_MAX)) ? -1 : static_cast<int>(socket);
}

unsigned short EventsFromNative(uint32_t events)
{
  unsigned short result = 0;
  if (events & (EPOLLIN | EPOLLPRI))
    result |= SOCKET_POLL_READ;
  // A closed connection reads as readable: the next read gives the end of the stream.
  if (events & EPOLLHUP)
    result |= SOCKET_POLL_HANGUP | SOCKET_POLL_READ;
  if (events & EPOLLERR)
    result |= SOCKET_POLL_ERROR;
  return result;
}

HRESULT FailFromErrno()
{
  // errno is read before any other call can overwrite it.
  const DWORD error = SocketErrorFromErrno(errno);
  SetLastError(error);
  return HRESULT_FROM_WIN32(error);
}

int TimeoutOf(DWORD milliseconds)
{
  if (milliseconds == INFINITE)
    return -1;
  // epoll_wait takes a signed int in which -1 means forever. A finite wait of 3000000000 ms is
  // therefore cut to 2147483647 instead of turning negative.
  return (milliseconds > static_cast<DWORD>(INT_MAX)) ? INT_MAX : static_cast<int>(milliseconds);
}
} // namespace

CEventPoll::CEventPoll()
{
  this->descriptor = epoll_create1(EPOLL_CLOEXEC);
}

CEventPoll::~CEventPoll()
{
  if (this->descriptor >= 0)
    close(this->descriptor);
}

bool CEventPoll::IsRegistered(const SOCKET_POLL_ENTRY *entries, const uint64_t *identities, unsigned count) const
{
  if (!this->registeredKnown || this->registered.size() != count)
    return false;
  // Order counts, because events come back by index. The identity catches a reused descriptor:
  // socket 7 closed and reopened as 7 looks equal by number, yet epoll dropped the old
  // registration.
  for (unsigned i = 0; i < count; i++)
    if (this->registered[i].socket != entries[i].socket || this->registered[i].identity != identities[i])
      return false;
  return true;
}

// A new set replaces the old one: what the old one held (possibly sockets closed since, or
// descriptors that stand for other sockets now) is dropped with it.
HRESULT CEventPoll::Register(const SOCKET_POLL_ENTRY *entries, const uint64_t *identities, unsigned count)
{
  // Cleared first, so that a failure further down makes the next Update register again.
  this->registeredKnown = false;
  this->registered.clear();
  const int fresh = epoll_create1(EPOLL_CLOEXEC);
  if (fresh < 0)
    return FailFromErrno();
  // The old instance is closed only once its replacement exists, so a failed creation leaves a
  // usable descriptor.
  close(this->descriptor);
  this->descriptor = fresh;
  this->registrations++;
  for (unsigned i = 0; i < count; i++)
  {
    // Unusable sockets are remembered too, which keeps one element per entry for the comparison;
    // they simply get no events.
    this->registered.push_back(Registered{entries[i].socket, identities[i]});
    const int native = (entries[i].socket == INVALID_SOCKET) ? -1 : DescriptorOf(entries[i].socket);
    if (native < 0)
      continue;
    epoll_event event{};
    // Errors and hang-ups need no flag here, since epoll reports them unasked.
    event.events = EPOLLIN | EPOLLPRI;
    event.data.u32 = i;
    // The same socket twice in the list: it was registered for the first entry.
    if (epoll_ctl(this->descriptor, EPOLL_CTL_ADD, native, &event) != 0 && errno != EEXIST)
    {
      this->registered.clear();
      return FailFromErrno();
    }
  }
  this->registeredKnown = true;
  return S_OK;
}

HRESULT CEventPoll::Update(const SOCKET_POLL_ENTRY *entries, const uint64_t *identities, unsigned count)
{
  if (count > 0 && (entries == nullptr || identities == nullptr))
    return E_POINTER;
  if (!this->IsValid())
    return E_FAIL;
  return this->IsRegistered(entries, identities, count) ? S_OK : this->Register(entries, identities, count);
}

HRESULT CEventPoll::Wait(SOCKET_POLL_ENTRY *entries, const uint64_t *identities, unsigned count, DWORD timeoutMilliseconds,
                         unsigned *readyCount)
{
  if (readyCount != nullptr)
    *readyCount = 0;
  if ((count > 0 && (entries == nullptr || identities == nullptr)) || readyCount == nullptr)
    return E_POINTER;
  const HRESULT updated = this->Update(entries, identities, count);
  if (FAILED(updated))
    return updated;
  for (unsigned i = 0; i < count; i++)
    entries[i].returnedEvents = 0;
  epoll_event events[kEventsAtOnce];
  int result;
  do
    result = epoll_wait(this->descriptor, events, kEventsAtOnce, TimeoutOf(timeoutMilliseconds));
  while (result < 0 && errno == EINTR);
  if (result < 0)
    return FailFromErrno();
  unsigned ready = 0;
  // One call takes at most 64 events. Registration is level-triggered, so sockets left over and
  // still ready are reported by a later Wait.
  for (int i = 0; i < result; i++)
  {
    const unsigned index = events[i].data.u32;
    if (index >= count)
      continue;
    // Counts entries, not events: an entry adds to the total only while it has no returned events
    // yet.
    ready += (entries[index].returnedEvents == 0) ? 1 : 0;
    entries[index].returnedEvents |= EventsFromNative(events[i].events);
  }
  *readyCount = ready;
  return S_OK;
}
