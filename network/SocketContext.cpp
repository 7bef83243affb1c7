/*
 * Keeps one platform socket together with the address it is made from. CreateSocket needs that
 * address, set before or passed in, and Bind needs the socket that CreateSocket opened.
 * GetPendingLength and HasPendingData first ask Select without waiting, then measure the datagram
 * through PeekLength, which leaves it queued. The overloads without flags pass zero flags on to
 * the fuller ones.
 */
#include "network/SocketContext.h"

#include "common/StringHelpers.h"

#include <atomic>
#include <memory>
#include <new>

namespace
{
// The serial of the next socket opened in the process (GetSocketSerial); 0 stands for none.
std::atomic<uint64_t> nextSocketSerial{1};

const HRESULT kTimedOut = HRESULT_FROM_WIN32(WSAETIMEDOUT);
const HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Multiplies in 64 bits so that the product cannot wrap, and caps it one below INFINITE so that a
// long finite wait does not become an endless one. For example, 5 gives 5000, while 4294968 gives
// 4294968000, which exceeds INFINITE (4294967295) and comes back as 4294967294.
DWORD MillisecondsOf(unsigned seconds)
{
  const uint64_t milliseconds = static_cast<uint64_t>(seconds) * 1000u;
  return (milliseconds >= INFINITE) ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
}

// A new address from a sender area; null when it cannot be built.
CIpAddress *CreateSender(const unsigned char *area, unsigned length, const CIpAddress *own)
{
  std::unique_ptr<CIpAddress> sender(new (std::nothrow) CIpAddress(length, area));
  // An object without its address octets counts as a failure, except for an empty area, which has
  // none to hold.
  if (sender == nullptr || (length > 0 && sender->GetAddress() == nullptr))
    return nullptr;
  // The area holds a bare socket address, so the socket type and protocol are taken from the
  // context's own address.
  if (own != nullptr)
  {
    sender->SetSocketType(own->GetSocketType());
    sender->SetProtocol(own->GetProtocol());
  }
  return sender.release();
}
} // namespace

CSocketContext::CSocketContext()
{
  this->socketsStarted = SUCCEEDED(SocketStartup());
}

CSocketContext::~CSocketContext()
{
  // The socket is closed while the socket layer is still started. SocketCleanup comes last and
  // balances the constructor's SocketStartup, so it is skipped when that failed.
  this->CloseSocket();
  DeleteAndClear(this->address);
  if (this->socketsStarted)
    SocketCleanup();
  this->socketsStarted = false;
}

CIpAddress *CSocketContext::GetIpAddress() const
{
  return this->address;
}

HRESULT CSocketContext::GetOption(int level, int option, void *value, unsigned *length)
{
  return SocketGetOption(this->socket, level, option, value, length);
}

HRESULT CSocketContext::GetPendingLength(unsigned *length)
{
  if (length == nullptr)
    return E_POINTER;
  *length = 0;
  unsigned state = 0;
  // Zero seconds make this a look without waiting. A time-out means an empty queue, which is a
  // success with length 0, so this result alone does not tell an empty datagram from none;
  // HasPendingData does.
  const HRESULT result = this->Select(true, false, 0, &state);
  if (result == kTimedOut)
    return S_OK;
  if (FAILED(result))
    return result;
  // Select can succeed without the readable bit, for instance when the poll returned only an event
  // that it does not translate into a state.
  if ((state & SOCKET_STATE_READABLE) == 0)
    return kInvalidState;
  return this->PeekLength(length);
}

uint64_t CSocketContext::GetReceivedBytes() const
{
  return this->receivedBytes;
}

uint64_t CSocketContext::GetSentBytes() const
{
  return this->sentBytes;
}

HRESULT CSocketContext::SetIpAddress(const CIpAddress *value)
{
  // The old address goes first, so a failed copy leaves the context with no address.
  DeleteAndClear(this->address);
  if (value == nullptr)
    return S_OK;
  this->address = value->Clone();
  return (this->address == nullptr) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CSocketContext::SetOption(int level, int option, const void *value, unsigned length)
{
  return SocketSetOption(this->socket, level, option, value, length);
}

HRESULT CSocketContext::SetBlockingMode(bool blocking)
{
  return SocketSetBlocking(this->socket, blocking);
}

HRESULT CSocketContext::CreateSocket(const CIpAddress *value)
{
  // A null value is fine as long as an address was set before; the socket is then made from that
  // one.
  if (this->address == nullptr && value == nullptr)
    return E_INVALIDARG;
  if (value != nullptr)
  {
    const HRESULT result = this->SetIpAddress(value);
    if (FAILED(result))
      return result;
  }
  return this->CreateSocket();
}

// Starts afresh each time: an open socket is closed before the new one is made, while the byte
// counters run on. If setting a buffer size fails, the new socket stays open until CloseSocket,
// another CreateSocket or the destructor closes it.
HRESULT CSocketContext::CreateSocket()
{
  if (this->address == nullptr)
    return E_POINTER;
  this->CloseSocket();
  HRESULT result = SocketCreate(this->address->GetFamily(), this->address->GetSocketType(), this->address->GetProtocol(),
                                &this->socket);
  if (FAILED(result))
    return result;
  // Taken once creation has succeeded, so a failed attempt keeps the previous serial. fetch_add
  // returns the value before the increment, so the first socket gets 1 and two threads cannot get
  // the same number. Relaxed order is enough because only uniqueness matters.
  this->socketSerial = nextSocketSerial.fetch_add(1, std::memory_order_relaxed);
  const int bufferSize = SOCKET_CONTEXT_BUFFER_SIZE;
  result = this->SetOption(SOCKET_LEVEL_SOCKET, SOCKET_OPTION_RECEIVE_BUFFER, &bufferSize, sizeof(bufferSize));
  if (FAILED(result))
    return result;
  // More than the floor where the system grants it; a refusal keeps the floor set above.
  unsigned granted = 0;
  SocketRequestReceiveBuffer(this->socket, SOCKET_CONTEXT_WANTED_RECEIVE_BUFFER_SIZE, &granted);
  return this->SetOption(SOCKET_LEVEL_SOCKET, SOCKET_OPTION_SEND_BUFFER, &bufferSize, sizeof(bufferSize));
}

HRESULT CSocketContext::CloseSocket()
{
  if (this->socket != INVALID_SOCKET)
    SocketClose(this->socket);
  // Marking the socket as none makes a second close harmless, including the one in the destructor.
  // The serial is kept.
  this->socket = INVALID_SOCKET;
  return S_OK;
}

// Both 1 and 0 are success codes, so callers must compare the value instead of using SUCCEEDED
// alone. A waiting datagram of 120 bytes gives 1, an empty one gives 0, which equals S_OK, and an
// empty queue gives the invalid-state failure.
HRESULT CSocketContext::HasPendingData()
{
  unsigned state = 0;
  const HRESULT result = this->Select(true, false, 0, &state);
  if (result == kTimedOut)
    return kInvalidState;
  if (FAILED(result))
    return result;
  if ((state & SOCKET_STATE_READABLE) == 0)
    return kInvalidState;
  unsigned length = 0;
  const HRESULT peeked = this->PeekLength(&length);
  if (FAILED(peeked))
    return peeked;
  return (length > 0) ? 1 : 0;
}

HRESULT CSocketContext::Bind()
{
  if (this->address == nullptr)
    return E_POINTER;
  // For an address of another family the platform call gets null and length 0 instead of its
  // octets.
  const bool usable = this->address->IsIpv4() || this->address->IsIpv6();
  return SocketBind(this->socket, usable ? this->address->GetAddress() : nullptr,
                    usable ? this->address->GetAddressLength() : 0);
}

HRESULT CSocketContext::Send(const void *data, unsigned length, int flags, unsigned *sent)
{
  if (data == nullptr || sent == nullptr)
    return E_INVALIDARG;
  const HRESULT result = SocketSend(this->socket, data, length, flags, sent);
  if (FAILED(result))
    return result;
  // Counts what the platform reports as sent, not the length asked for.
  this->sentBytes += *sent;
  return S_OK;
}

HRESULT CSocketContext::Send(const void *data, unsigned length, unsigned *sent)
{
  return this->Send(data, length, 0, sent);
}

HRESULT CSocketContext::ReceiveFrom(void *buffer, unsigned size, int flags, unsigned *received, CIpAddress **sender)
{
  if (buffer == nullptr || received == nullptr)
    return E_INVALIDARG;
  if (sender != nullptr)
    *sender = nullptr;
  unsigned char area[SOCKET_ADDRESS_MAXIMUM_LENGTH] = {};
  // Goes in as the room in the area and comes back as the length of the sender's address.
  unsigned areaLength = sizeof(area);
  const HRESULT result = SocketReceiveFrom(this->socket, buffer, size, flags, area, &areaLength, received);
  if (FAILED(result))
    return result;
  // Without a sender the call ends before the counter, so octets taken through Receive do not show
  // in GetReceivedBytes.
  if (sender == nullptr)
    return S_OK;
  this->receivedBytes += *received;
  *sender = CreateSender(area, areaLength, this->address);
  // The buffer and the received length are already filled and counted here, even when the sender's
  // address cannot be built.
  return (*sender == nullptr) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CSocketContext::ReceiveFrom(void *buffer, unsigned size, unsigned *received, CIpAddress **sender)
{
  return this->ReceiveFrom(buffer, size, 0, received, sender);
}

HRESULT CSocketContext::Receive(void *buffer, unsigned size, int flags, unsigned *received)
{
  return this->ReceiveFrom(buffer, size, flags, received, nullptr);
}

HRESULT CSocketContext::Receive(void *buffer, unsigned size, unsigned *received)
{
  return this->Receive(buffer, size, 0, received);
}

HRESULT CSocketContext::Select(bool read, bool write, unsigned timeoutSeconds, unsigned *state)
{
  if (state == nullptr)
    return E_INVALIDARG;
  *state = 0;
  if (this->socket == INVALID_SOCKET)
    return HRESULT_FROM_WIN32(WSAENOTSOCK);
  SOCKET_POLL_ENTRY entry{this->socket, 0, 0};
  if (read)
    entry.events |= SOCKET_POLL_READ;
  if (write)
    entry.events |= SOCKET_POLL_WRITE;
  unsigned ready = 0;
  const HRESULT result = SocketPoll(&entry, 1, MillisecondsOf(timeoutSeconds), &ready);
  if (FAILED(result))
    return result;
  // Tested before the ready count, so that an invalid socket is not mistaken for a time-out.
  if ((entry.returnedEvents & SOCKET_POLL_INVALID) != 0)
    return HRESULT_FROM_WIN32(WSAENOTSOCK);
  if (ready == 0)
    return kTimedOut;
  if ((entry.returnedEvents & SOCKET_POLL_ERROR) != 0)
  {
    // The poll tells only that an error is pending; the socket option gives its code. Reading that
    // option also clears the error, so a later Select does not report the same one again. A code
    // of 0 is no failure, and the readiness bits are still evaluated.
    int error = 0;
    unsigned length = sizeof(error);
    const HRESULT errorRead = this->GetOption(SOCKET_LEVEL_SOCKET, SOCKET_OPTION_ERROR, &error, &length);
    if (FAILED(errorRead))
      return errorRead;
    if (error != 0)
      return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
  }
  if (read && (entry.returnedEvents & SOCKET_POLL_READ) != 0)
    *state |= SOCKET_STATE_READABLE;
  if (write && (entry.returnedEvents & SOCKET_POLL_WRITE) != 0)
    *state |= SOCKET_STATE_WRITABLE;
  return S_OK;
}

HRESULT CSocketContext::GetLocalAddress(CIpAddress **local) const
{
  if (local == nullptr)
    return E_POINTER;
  *local = nullptr;
  unsigned char area[SOCKET_ADDRESS_MAXIMUM_LENGTH] = {};
  unsigned areaLength = sizeof(area);
  const HRESULT result = SocketGetLocalAddress(this->socket, area, &areaLength);
  if (FAILED(result))
    return result;
  *local = CreateSender(area, areaLength, this->address);
  return (*local == nullptr) ? E_OUTOFMEMORY : S_OK;
}

HRESULT CSocketContext::GetReceiveBufferSize(unsigned *size) const
{
  if (size == nullptr)
    return E_POINTER;
  *size = 0;
  int value = 0;
  unsigned length = sizeof(value);
  const HRESULT result = SocketGetOption(this->socket, SOCKET_LEVEL_SOCKET, SOCKET_OPTION_RECEIVE_BUFFER, &value, &length);
  if (SUCCEEDED(result))
    *size = static_cast<unsigned>(value);
  return result;
}

HRESULT CSocketContext::ReceiveBatch(SOCKET_DATAGRAM *datagrams, unsigned count, unsigned *receivedCount)
{
  if (datagrams == nullptr || receivedCount == nullptr)
    return E_INVALIDARG;
  const HRESULT result = SocketReceiveBatch(this->socket, datagrams, count, receivedCount);
  if (FAILED(result))
    return result;
  // Only the first receivedCount elements were filled by this call; the rest of the array must not
  // be counted.
  for (unsigned i = 0; i < *receivedCount; i++)
    this->receivedBytes += datagrams[i].received;
  return S_OK;
}

HRESULT CSocketContext::PeekLength(unsigned *length)
{
  CTaskMemPtr<unsigned char> scratch(static_cast<unsigned char *>(CoTaskMemAlloc(SOCKET_CONTEXT_PEEK_SIZE)));
  if (scratch == nullptr)
    return E_OUTOFMEMORY;
  // The peek flag keeps the datagram queued for the next real receive. Its octets land in the
  // scratch memory, which is dropped on return, and only the length is passed on.
  return SocketReceiveFrom(this->socket, scratch, SOCKET_CONTEXT_PEEK_SIZE, SOCKET_MESSAGE_PEEK, nullptr, nullptr, length);
}
