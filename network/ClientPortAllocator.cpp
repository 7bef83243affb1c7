#include "network/ClientPortAllocator.h"

#include "platform/WideFormat.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <new>

namespace
{
// The hint of the process: the first port of the range it belongs to (high half) and the port the
// next search of that range starts at (low half). One word, so that a reader never sees the port
// of one range with the first port of another.
std::atomic<uint64_t> sharedHint{0};

uint64_t PackHint(unsigned first, unsigned next)
{
  return (static_cast<uint64_t>(first) << 32) | next;
}

// A bind refused because of the port itself: someone else holds it, or it is a privileged port.
bool IsPortTaken(HRESULT result)
{
  return result == HRESULT_FROM_WIN32(WSAEADDRINUSE) || result == HRESULT_FROM_WIN32(WSAEACCES);
}

// The reason of a failure in words, for the log.
const wchar_t *ReasonOf(HRESULT result)
{
  if (result == HRESULT_FROM_WIN32(WSAEMFILE))
    return L"too many open files";
  if (result == HRESULT_FROM_WIN32(WSAENOBUFS) || result == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) || result == E_OUTOFMEMORY)
    return L"out of memory or buffers";
  if (result == HRESULT_FROM_WIN32(WSAEADDRNOTAVAIL))
    return L"address not available";
  if (result == HRESULT_FROM_WIN32(WSAEAFNOSUPPORT))
    return L"address family not supported";
  if (result == HRESULT_FROM_WIN32(WSAEACCES))
    return L"permission denied";
  return L"system error";
}
} // namespace

CClientPortAllocator::CClientPortAllocator(unsigned first, unsigned range) : first(first)
{
  // A pair needs its second port inside the range too.
  if (first == 0 || first >= CLIENT_PORT_HIGHEST || range < 2)
    return;
  const unsigned last = (range - 1 > CLIENT_PORT_HIGHEST - first) ? CLIENT_PORT_HIGHEST : first + range - 1;
  this->lastStart = last - 1;
  this->usable = true;
}

void CClientPortAllocator::SetInterfaces(CNetworkInterfaceCollection *interfaces)
{
  this->interfaces.reset(interfaces);
  this->interfacesResult = S_OK;
}

void CClientPortAllocator::ResetHint(unsigned first)
{
  uint64_t seen = sharedHint.load(std::memory_order_relaxed);
  while (static_cast<unsigned>(seen >> 32) == first && !sharedHint.compare_exchange_weak(seen, 0, std::memory_order_relaxed))
  {
  }
}

HRESULT CClientPortAllocator::ReadInterfaces()
{
  if (this->interfaces != nullptr || FAILED(this->interfacesResult))
    return this->interfacesResult;
  std::unique_ptr<CNetworkInterfaceCollection> read(new (std::nothrow) CNetworkInterfaceCollection());
  this->interfaceReads++;
  this->interfacesResult = (read == nullptr) ? E_OUTOFMEMORY : GetNetworkInterfaces(ADDRESS_FAMILY_UNSPECIFIED, read.get());
  if (SUCCEEDED(this->interfacesResult))
    this->interfaces = std::move(read);
  return this->interfacesResult;
}

// The first search of the allocator takes the process's hint for this range when it lies in it,
// and moves the hint one pair on at once, so that a session starting at the same moment tries the
// next pair rather than the same one.
unsigned CClientPortAllocator::StartPort(unsigned port)
{
  if (port < this->first || port > this->lastStart)
    port = this->first;
  if (this->searched)
    return port;
  this->searched = true;
  uint64_t seen = sharedHint.load(std::memory_order_relaxed);
  unsigned start = port;
  do
  {
    const unsigned hinted = static_cast<unsigned>(seen);
    start = (static_cast<unsigned>(seen >> 32) == this->first && hinted >= this->first && hinted <= this->lastStart) ? hinted : port;
    this->reserved = PackHint(this->first, this->NextAfter(start));
    if (sharedHint.compare_exchange_weak(seen, this->reserved, std::memory_order_relaxed))
      break;
  } while (true);
  return start;
}

unsigned CClientPortAllocator::NextAfter(unsigned port) const
{
  return (port + 2 <= this->lastStart) ? port + 2 : this->first;
}

// A pair opened elsewhere than the hint said moves the hint behind it, unless another session
// moved it meanwhile.
void CClientPortAllocator::NoteOpened(unsigned port)
{
  const uint64_t after = PackHint(this->first, this->NextAfter(port));
  uint64_t expected = this->reserved;
  if (expected != 0 && sharedHint.compare_exchange_strong(expected, after, std::memory_order_relaxed))
    this->reserved = after;
}

HRESULT CClientPortAllocator::OpenServer(unsigned port, std::unique_ptr<CUdpServer> &server)
{
  server.reset(new (std::nothrow) CUdpServer());
  if (server == nullptr || server->GetServers() == nullptr)
    return E_OUTOFMEMORY;
  const HRESULT result = server->Initialize(ADDRESS_FAMILY_UNSPECIFIED, port, this->interfaces.get());
  if (FAILED(result))
    return result;
  // A server without a socket would receive nothing: not a pair.
  if (server->GetServers()->Count() == 0)
    return HRESULT_FROM_WIN32(WSAEADDRNOTAVAIL);
  return server->StartListening();
}

HRESULT CClientPortAllocator::Fail(HRESULT result, const wchar_t *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  if (FormatWideBounded(this->failure, CLIENT_PORT_FAILURE_LENGTH, format, arguments) < 0)
    this->failure[0] = L'\0';
  va_end(arguments);
  return result;
}

HRESULT CClientPortAllocator::OpenPair(unsigned &port, std::unique_ptr<CUdpServer> &data, std::unique_ptr<CUdpServer> &control)
{
  data.reset();
  control.reset();
  this->failure[0] = L'\0';
  if (!this->usable)
    return this->Fail(E_INVALIDARG, L"no port pair fits in the client port range from %u", this->first);
  HRESULT result = this->ReadInterfaces();
  if (FAILED(result))
    return this->Fail(result, L"listing the network interfaces failed: %s (0x%08X)", ReasonOf(result), static_cast<unsigned>(result));

  const unsigned pairs = this->lastStart - this->first + 1;
  unsigned candidate = this->StartPort(port);
  for (unsigned tried = 0; tried < pairs; tried++, candidate = (candidate < this->lastStart) ? candidate + 1 : this->first)
  {
    result = this->OpenServer(candidate, data);
    if (SUCCEEDED(result))
      result = this->OpenServer(candidate + 1, control);
    if (SUCCEEDED(result))
    {
      port = candidate;
      this->NoteOpened(candidate);
      return S_OK;
    }
    data.reset();
    control.reset();
    // No interface that is up has an address, or an address went away: no port helps.
    if (result == HRESULT_FROM_WIN32(WSAEADDRNOTAVAIL))
      return this->Fail(result, L"no UDP socket on port %u: no usable address on an interface that is up", candidate);
    if (!IsPortTaken(result))
      return this->Fail(result, L"opening a UDP socket on port %u failed: %s (0x%08X)", candidate, ReasonOf(result),
                        static_cast<unsigned>(result));
  }
  return this->Fail(HRESULT_FROM_WIN32(WSAEADDRINUSE), L"every client port pair from %u to %u is taken", this->first, this->lastStart + 1);
}
