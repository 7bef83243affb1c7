/*
 * Carries out the system's socket calls on POSIX sockets, a SOCKET holding a file descriptor. The
 * usual path is to check the handle with DescriptorOf, check the arguments, translate addresses,
 * options or flags to native ones, make the call, and send a failure's errno through
 * SocketErrorFromErrno to Fail. Addresses differ from the native layout in the family number
 * alone, so SocketAddressToNative and SocketAddressFromNative copy the bytes and replace that
 * field. SocketReceiveBatch also reports arrival times, which the system attaches only after
 * SocketEnableArrivalTimes was called on the socket.
 */
#include "platform/SocketNative.h"

#include "platform/Time.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

// The address converters copy whole structures by these lengths, so a difference in size must stop
// the build and not shift fields at run time.
static_assert(sizeof(sockaddr_in) == SOCKET_ADDRESS_IPV4_LENGTH, "IPv4 socket address layouts differ");
static_assert(sizeof(sockaddr_in6) == SOCKET_ADDRESS_IPV6_LENGTH, "IPv6 socket address layouts differ");

namespace
{
// Socket error numbers that only this file hands out.
constexpr DWORD WSAESOCKTNOSUPPORT = 10044;
constexpr DWORD WSAEPFNOSUPPORT = 10046;
constexpr DWORD WSAETOOMANYREFS = 10059;
constexpr DWORD WSAEHOSTDOWN = 10064;

std::atomic<unsigned> startedCount{0};

// Reports one error both ways, as the thread's last error and as the returned HRESULT, so the two
// cannot disagree.
HRESULT Fail(DWORD error)
{
  SetLastError(error);
  return HRESULT_FROM_WIN32(error);
}

// Call it directly after the failing system call, since any call in between may overwrite errno.
HRESULT FailFromErrno()
{
  return Fail(SocketErrorFromErrno(errno));
}

// The descriptor behind a handle; -1 for a handle that cannot be one.
int DescriptorOf(SOCKET socket)
{
  // The range check comes before the cast, which could otherwise turn a large handle into the
  // number of some other open descriptor.
  return (socket > static_cast<SOCKET>(INT_MAX)) ? -1 : static_cast<int>(socket);
}

// Looks up level and option as a pair. Without a match it returns false and leaves the outputs
// alone, and the option calls then report WSAENOPROTOOPT.
bool NativeOption(int level, int option, int *nativeLevel, int *nativeOption)
{
  struct Mapping
  {
    int level, option, nativeLevel, nativeOption;
  };
  // Only names are mapped, and the option's value goes to the system as it is. A new row therefore
  // fits only an option whose value means the same on both sides; SO_ERROR is the exception that
  // SocketGetOption translates afterwards.
  static const Mapping mappings[] = {
    {SOCKET_LEVEL_SOCKET, SOCKET_OPTION_REUSE_ADDRESS, SOL_SOCKET, SO_REUSEADDR},
    {SOCKET_LEVEL_SOCKET, SOCKET_OPTION_BROADCAST, SOL_SOCKET, SO_BROADCAST},
    {SOCKET_LEVEL_SOCKET, SOCKET_OPTION_SEND_BUFFER, SOL_SOCKET, SO_SNDBUF},
    {SOCKET_LEVEL_SOCKET, SOCKET_OPTION_RECEIVE_BUFFER, SOL_SOCKET, SO_RCVBUF},
    {SOCKET_LEVEL_SOCKET, SOCKET_OPTION_ERROR, SOL_SOCKET, SO_ERROR},
    {SOCKET_LEVEL_SOCKET, SOCKET_OPTION_TYPE, SOL_SOCKET, SO_TYPE},
    {SOCKET_LEVEL_IPV6, SOCKET_OPTION_IPV6_ONLY, IPPROTO_IPV6, IPV6_V6ONLY},
    {SOCKET_LEVEL_TCP, SOCKET_OPTION_TCP_NO_DELAY, IPPROTO_TCP, TCP_NODELAY},
  };
  for (const Mapping &mapping : mappings)
    if (mapping.level == level && mapping.option == option)
    {
      *nativeLevel = mapping.nativeLevel;
      *nativeOption = mapping.nativeOption;
      return true;
    }
  return false;
}

// An unknown bit fails the whole call, so a caller never believes that a flag took effect which
// was merely dropped.
bool NativeMessageFlags(int flags, int *nativeFlags)
{
  constexpr int known = SOCKET_MESSAGE_OUT_OF_BAND | SOCKET_MESSAGE_PEEK | SOCKET_MESSAGE_DONT_ROUTE | SOCKET_MESSAGE_WAIT_ALL;
  if ((flags & ~known) != 0)
    return false;
  *nativeFlags = ((flags & SOCKET_MESSAGE_OUT_OF_BAND) ? MSG_OOB : 0) | ((flags & SOCKET_MESSAGE_PEEK) ? MSG_PEEK : 0) |
                 ((flags & SOCKET_MESSAGE_DONT_ROUTE) ? MSG_DONTROUTE : 0) |
                 ((flags & SOCKET_MESSAGE_WAIT_ALL) ? MSG_WAITALL : 0);
  return true;
}

unsigned short EventsFromNative(short revents)
{
  unsigned short events = 0;
  if (revents & (POLLIN | POLLPRI))
    events |= SOCKET_POLL_READ;
  // A closed connection reads as readable: the next read gives the end of the stream.
  if (revents & POLLHUP)
    events |= SOCKET_POLL_HANGUP | SOCKET_POLL_READ;
  if (revents & POLLOUT)
    events |= SOCKET_POLL_WRITE;
  if (revents & POLLERR)
    events |= SOCKET_POLL_ERROR;
  // poll sets this for a descriptor that is not open, whichever events were asked for.
  if (revents & POLLNVAL)
    events |= SOCKET_POLL_INVALID;
  return events;
}

// Polls while interrupted by signals; the result of poll.
int PollRetrying(pollfd *descriptors, unsigned count, DWORD timeoutMilliseconds)
{
  // INFINITE is tested before the cap so that it becomes poll's -1. Other values above INT_MAX are
  // cut to it, because as a negative int they would make poll wait without end.
  const int timeout = (timeoutMilliseconds == INFINITE) ? -1
                      : (timeoutMilliseconds > static_cast<DWORD>(INT_MAX)) ? INT_MAX
                                                                            : static_cast<int>(timeoutMilliseconds);
  int result;
  do
    result = poll(descriptors, count, timeout);
  while (result < 0 && errno == EINTR);
  return result;
}

std::wstring WidenAscii(const char *text)
{
  std::wstring result;
  // The step through unsigned char keeps a byte above 0x7F from being sign-extended into a huge
  // wide character.
  for (; *text != '\0'; text++)
    result += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return result;
}
} // namespace

// Several errno values may share one socket error, and one without a case becomes WSAEINVAL, so an
// unfamiliar failure still reads as a failure. The function neither reads nor changes errno, which
// lets it translate stored numbers too, such as a socket's pending error.
DWORD SocketErrorFromErrno(int error)
{
  switch (error)
  {
  // Zero stays zero: SocketGetOption passes a socket's pending error through here, and "no error"
  // must not turn into WSAEINVAL.
  case 0:
    return 0;
  case EINTR:
    return WSAEINTR;
  case EBADF:
  case ENOTSOCK:
    return WSAENOTSOCK;
  case EACCES:
  case EPERM:
    return WSAEACCES;
  case EFAULT:
    return WSAEFAULT;
  case EINVAL:
    return WSAEINVAL;
  case EMFILE:
  case ENFILE:
    return WSAEMFILE;
#if EWOULDBLOCK != EAGAIN
  // Linux gives both names the same number, and a second case label with that number would not
  // compile.
  case EWOULDBLOCK:
#endif
  case EAGAIN:
    return WSAEWOULDBLOCK;
  case EINPROGRESS:
    return WSAEINPROGRESS;
  case EALREADY:
    return WSAEALREADY;
  case EDESTADDRREQ:
    return WSAEDESTADDRREQ;
  case EMSGSIZE:
    return WSAEMSGSIZE;
  case EPROTOTYPE:
    return WSAEPROTOTYPE;
  case ENOPROTOOPT:
    return WSAENOPROTOOPT;
  case EPROTONOSUPPORT:
    return WSAEPROTONOSUPPORT;
  case ESOCKTNOSUPPORT:
    return WSAESOCKTNOSUPPORT;
  case EOPNOTSUPP:
    return WSAEOPNOTSUPP;
  case EPFNOSUPPORT:
    return WSAEPFNOSUPPORT;
  case EAFNOSUPPORT:
    return WSAEAFNOSUPPORT;
  case EADDRINUSE:
    return WSAEADDRINUSE;
  case EADDRNOTAVAIL:
    return WSAEADDRNOTAVAIL;
  case ENETDOWN:
    return WSAENETDOWN;
  case ENETUNREACH:
    return WSAENETUNREACH;
  case ENETRESET:
    return WSAENETRESET;
  case ECONNABORTED:
    return WSAECONNABORTED;
  case ECONNRESET:
  // EPIPE comes from sending on a connection that can no longer be written to; the caller sees it
  // as a reset connection.
  case EPIPE:
    return WSAECONNRESET;
  case ENOBUFS:
  case ENOMEM:
    return WSAENOBUFS;
  case EISCONN:
    return WSAEISCONN;
  case ENOTCONN:
    return WSAENOTCONN;
  case ESHUTDOWN:
    return WSAESHUTDOWN;
  case ETOOMANYREFS:
    return WSAETOOMANYREFS;
  case ETIMEDOUT:
    return WSAETIMEDOUT;
  case ECONNREFUSED:
    return WSAECONNREFUSED;
  case EHOSTDOWN:
    return WSAEHOSTDOWN;
  case EHOSTUNREACH:
    return WSAEHOSTUNREACH;
  default:
    return WSAEINVAL;
  }
}

// Accepts an address that is longer than its family needs and ignores the rest. On false,
// nativeLength is left unset, so the caller must not use the result.
bool SocketAddressToNative(const void *address, unsigned addressLength, sockaddr_storage *native, socklen_t *nativeLength)
{
  if (address == nullptr || addressLength < sizeof(uint16_t))
    return false;
  uint16_t family = 0;
  // Copied out, not read through a pointer, since the caller's bytes need not be aligned for a
  // uint16_t.
  std::memcpy(&family, address, sizeof(family));
  std::memset(native, 0, sizeof(*native));
  if (family == ADDRESS_FAMILY_IPV4 && addressLength >= SOCKET_ADDRESS_IPV4_LENGTH)
  {
    std::memcpy(native, address, SOCKET_ADDRESS_IPV4_LENGTH);
    // The copy brought along the system's family number, which for IPv6 is 23 where Linux has 10,
    // so it has to be replaced after the copy.
    native->ss_family = AF_INET;
    *nativeLength = sizeof(sockaddr_in);
    return true;
  }
  if (family == ADDRESS_FAMILY_IPV6 && addressLength >= SOCKET_ADDRESS_IPV6_LENGTH)
  {
    std::memcpy(native, address, SOCKET_ADDRESS_IPV6_LENGTH);
    native->ss_family = AF_INET6;
    *nativeLength = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

// addressLength is the room in the buffer on entry and the bytes used on success. On false neither
// it nor the buffer has been changed.
bool SocketAddressFromNative(const sockaddr *native, socklen_t nativeLength, void *address, unsigned *addressLength)
{
  if (native == nullptr || address == nullptr || addressLength == nullptr)
    return false;
  unsigned length = 0;
  uint16_t family = 0;
  if (native->sa_family == AF_INET && nativeLength >= static_cast<socklen_t>(sizeof(sockaddr_in)))
  {
    length = SOCKET_ADDRESS_IPV4_LENGTH;
    family = ADDRESS_FAMILY_IPV4;
  }
  else if (native->sa_family == AF_INET6 && nativeLength >= static_cast<socklen_t>(sizeof(sockaddr_in6)))
  {
    length = SOCKET_ADDRESS_IPV6_LENGTH;
    family = ADDRESS_FAMILY_IPV6;
  }
  // A length of 0 means that the family is neither IPv4 nor IPv6, or that the native address is
  // too short for its family.
  if (length == 0 || *addressLength < length)
    return false;
  std::memcpy(address, native, length);
  // Must follow the copy above, which has just put the native family number into these two bytes.
  std::memcpy(address, &family, sizeof(family));
  *addressLength = length;
  return true;
}

// On a little-endian machine 0x1F90 (8080) becomes 0x901F; on a big-endian one the value stays as
// it is.
uint16_t HostToNetwork16(uint16_t value)
{
  return htons(value);
}

uint16_t NetworkToHost16(uint16_t value)
{
  return ntohs(value);
}

// Gives the port in host order. The result 0 stands both for an address without a port and for
// bytes that are no usable address.
uint16_t SocketAddressGetPort(const void *address, unsigned addressLength)
{
  sockaddr_storage native{};
  socklen_t nativeLength = 0;
  if (!SocketAddressToNative(address, addressLength, &native, &nativeLength))
    return 0;
  // The port lies at the same place in both families.
  return ntohs(reinterpret_cast<const sockaddr_in *>(&native)->sin_port);
}

// The conversion serves only to check the address. The port is written into the caller's own
// bytes, so their family number and all other fields stay as they were; port 80 is stored as the
// bytes 0x00 0x50.
bool SocketAddressSetPort(void *address, unsigned addressLength, uint16_t port)
{
  sockaddr_storage native{};
  socklen_t nativeLength = 0;
  if (!SocketAddressToNative(address, addressLength, &native, &nativeLength))
    return false;
  const uint16_t networkPort = htons(port);
  std::memcpy(static_cast<unsigned char *>(address) + offsetof(sockaddr_in, sin_port), &networkPort, sizeof(networkPort));
  return true;
}

HRESULT SocketAddressFromString(const char *text, uint16_t port, void *address, unsigned *addressLength)
{
  if (text == nullptr || address == nullptr || addressLength == nullptr)
    return Fail(WSAEFAULT);
  sockaddr_storage native{};
  socklen_t nativeLength = 0;
  sockaddr_in *ipv4 = reinterpret_cast<sockaddr_in *>(&native);
  sockaddr_in6 *ipv6 = reinterpret_cast<sockaddr_in6 *>(&native);
  // Everything behind the first '%' is the scope of an IPv6 address. It is cut off because
  // inet_pton does not accept it, and its presence rules out IPv4.
  const char *scope = std::strchr(text, '%');
  const std::string host = (scope != nullptr) ? std::string(text, static_cast<size_t>(scope - text)) : std::string(text);
  if (scope == nullptr && inet_pton(AF_INET, host.c_str(), &ipv4->sin_addr) == 1)
  {
    ipv4->sin_family = AF_INET;
    ipv4->sin_port = htons(port);
    nativeLength = sizeof(sockaddr_in);
  }
  else if (inet_pton(AF_INET6, host.c_str(), &ipv6->sin6_addr) == 1)
  {
    ipv6->sin6_family = AF_INET6;
    ipv6->sin6_port = htons(port);
    if (scope != nullptr)
    {
      char *end = nullptr;
      const unsigned long number = std::strtoul(scope + 1, &end, 10);
      // Text that is a number to its end is the interface index itself, so "%3" gives 3; anything
      // else, such as "%eth0" or "%3a", is looked up as an interface name.
      ipv6->sin6_scope_id = (end != scope + 1 && *end == '\0') ? static_cast<uint32_t>(number) : if_nametoindex(scope + 1);
    }
    nativeLength = sizeof(sockaddr_in6);
  }
  else
    return Fail(WSAEINVAL);
  // The native address is complete here, so a failed conversion can only mean that the caller's
  // buffer is too small.
  return SocketAddressFromNative(reinterpret_cast<const sockaddr *>(&native), nativeLength, address, addressLength) ? S_OK
                                                                                                                     : Fail(WSAEFAULT);
}

HRESULT SocketStartup()
{
  startedCount.fetch_add(1);
  return S_OK;
}

// Lowers the count but stops at zero, so a surplus call cannot wrap the unsigned counter. A failed
// exchange reloads current, and the loop tests it again.
void SocketCleanup()
{
  unsigned current = startedCount.load();
  while (current > 0 && !startedCount.compare_exchange_weak(current, current - 1))
  {
  }
}

// The handle is set to INVALID_SOCKET before the family and type are checked, so each later
// failure leaves the caller with a handle that cannot be mistaken for a socket. The protocol
// number is passed on unchanged.
HRESULT SocketCreate(unsigned family, int type, int protocol, SOCKET *socketHandle)
{
  if (socketHandle == nullptr)
    return Fail(WSAEFAULT);
  *socketHandle = INVALID_SOCKET;
  int nativeFamily;
  if (family == ADDRESS_FAMILY_IPV4)
    nativeFamily = AF_INET;
  else if (family == ADDRESS_FAMILY_IPV6)
    nativeFamily = AF_INET6;
  else
    return Fail(WSAEAFNOSUPPORT);
  int nativeType;
  if (type == SOCKET_TYPE_STREAM)
    nativeType = SOCK_STREAM;
  else if (type == SOCKET_TYPE_DATAGRAM)
    nativeType = SOCK_DGRAM;
  else
    return Fail(WSAESOCKTNOSUPPORT);
  // Close-on-exec: a socket must not leak into a process this one starts.
  const int descriptor = ::socket(nativeFamily, nativeType | SOCK_CLOEXEC, protocol);
  if (descriptor < 0)
    return FailFromErrno();
  *socketHandle = static_cast<SOCKET>(descriptor);
  return S_OK;
}

HRESULT SocketClose(SOCKET socketHandle)
{
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  // The descriptor is gone after close even when it reports an interruption: no retry.
  if (::close(descriptor) != 0 && errno != EINTR)
    return FailFromErrno();
  return S_OK;
}

namespace
{
// bind or connect: the system's address converted to the native one, the call's failure as the
// socket error number.
template <typename TCall> HRESULT CallWithAddress(SOCKET socketHandle, const void *address, unsigned addressLength, TCall call)
{
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  sockaddr_storage native{};
  socklen_t nativeLength = 0;
  if (address == nullptr)
    return Fail(WSAEFAULT);
  // A null address gives WSAEFAULT above; one that is too short or of another family gives
  // WSAEAFNOSUPPORT here.
  if (!SocketAddressToNative(address, addressLength, &native, &nativeLength))
    return Fail(WSAEAFNOSUPPORT);
  if (call(descriptor, reinterpret_cast<const sockaddr *>(&native), nativeLength) != 0)
    return FailFromErrno();
  return S_OK;
}
} // namespace

HRESULT SocketBind(SOCKET socketHandle, const void *address, unsigned addressLength)
{
  return CallWithAddress(socketHandle, address, addressLength, ::bind);
}

// On a non-blocking socket a connection still being set up comes back as a failure with
// WSAEINPROGRESS. When SocketPoll then reports the socket writable, SOCKET_OPTION_ERROR tells how
// the attempt ended.
HRESULT SocketConnect(SOCKET socketHandle, const void *address, unsigned addressLength)
{
  return CallWithAddress(socketHandle, address, addressLength, ::connect);
}

HRESULT SocketGetLocalAddress(SOCKET socketHandle, void *address, unsigned *addressLength)
{
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  if (address == nullptr || addressLength == nullptr)
    return Fail(WSAEFAULT);
  sockaddr_storage native{};
  // getsockname reads this as the room available and writes back the real length, which
  // SocketAddressFromNative then checks against the family.
  socklen_t nativeLength = sizeof(native);
  if (::getsockname(descriptor, reinterpret_cast<sockaddr *>(&native), &nativeLength) != 0)
    return FailFromErrno();
  if (!SocketAddressFromNative(reinterpret_cast<const sockaddr *>(&native), nativeLength, address, addressLength))
    return Fail(WSAEFAULT);
  return S_OK;
}

// length is the room in value on entry and the bytes written on success; after a failure it is
// unchanged.
HRESULT SocketGetOption(SOCKET socketHandle, int level, int option, void *value, unsigned *length)
{
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  if (value == nullptr || length == nullptr)
    return Fail(WSAEFAULT);
  int nativeLevel = 0;
  int nativeOption = 0;
  if (!NativeOption(level, option, &nativeLevel, &nativeOption))
    return Fail(WSAENOPROTOOPT);
  socklen_t nativeLength = *length;
  if (::getsockopt(descriptor, nativeLevel, nativeOption, value, &nativeLength) != 0)
    return FailFromErrno();
  *length = nativeLength;
  // This value is itself an errno, so it is translated like any other: ECONNREFUSED becomes
  // WSAECONNREFUSED. Reading it also clears the pending error in the socket, so a second read does
  // not give it again.
  if (nativeLevel == SOL_SOCKET && nativeOption == SO_ERROR && nativeLength >= sizeof(int))
  {
    int error = 0;
    std::memcpy(&error, value, sizeof(error));
    const int translated = static_cast<int>(SocketErrorFromErrno(error));
    std::memcpy(value, &translated, sizeof(translated));
  }
  return S_OK;
}

// The value goes to the system unconverted, which also judges whether its length suits the option.
HRESULT SocketSetOption(SOCKET socketHandle, int level, int option, const void *value, unsigned length)
{
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  if (value == nullptr)
    return Fail(WSAEFAULT);
  int nativeLevel = 0;
  int nativeOption = 0;
  if (!NativeOption(level, option, &nativeLevel, &nativeOption))
    return Fail(WSAENOPROTOOPT);
  if (::setsockopt(descriptor, nativeLevel, nativeOption, value, length) != 0)
    return FailFromErrno();
  return S_OK;
}

HRESULT SocketSetBlocking(SOCKET socketHandle, bool blocking)
{
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags < 0)
    return FailFromErrno();
  // Only O_NONBLOCK is changed and the other status flags are kept; the second fcntl is left out
  // when the socket is already in the wanted mode.
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  if (wanted != flags && ::fcntl(descriptor, F_SETFL, wanted) != 0)
    return FailFromErrno();
  return S_OK;
}

// With no address, sendto behaves like send, so the socket must be connected.
HRESULT SocketSend(SOCKET socketHandle, const void *data, unsigned length, int flags, unsigned *sent)
{
  return SocketSendTo(socketHandle, data, length, flags, nullptr, 0, sent);
}

// sent is cleared before the first check, so it reads 0 after a failure. On success it may be less
// than length, since a stream socket can take only part of the data; the caller then sends the
// rest.
HRESULT SocketSendTo(SOCKET socketHandle, const void *data, unsigned length, int flags, const void *address,
                     unsigned addressLength, unsigned *sent)
{
  if (sent != nullptr)
    *sent = 0;
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  // Null data is allowed with length 0, which on a datagram socket sends an empty datagram.
  if ((data == nullptr && length > 0) || sent == nullptr)
    return Fail(WSAEFAULT);
  int nativeFlags = 0;
  if (!NativeMessageFlags(flags, &nativeFlags))
    return Fail(WSAEOPNOTSUPP);
  sockaddr_storage native{};
  socklen_t nativeLength = 0;
  if (address != nullptr && !SocketAddressToNative(address, addressLength, &native, &nativeLength))
    return Fail(WSAEAFNOSUPPORT);
  // A peer that has gone must give an error, not end the process with a signal.
  ssize_t result;
  do
    result = ::sendto(descriptor, data, length, nativeFlags | MSG_NOSIGNAL,
                      address == nullptr ? nullptr : reinterpret_cast<const sockaddr *>(&native), nativeLength);
  while (result < 0 && errno == EINTR);
  if (result < 0)
    return FailFromErrno();
  *sent = static_cast<unsigned>(result);
  return S_OK;
}

// Success with received 0 is the end of the stream on a stream socket, but an empty datagram on a
// datagram socket. received is cleared first and set only at the very end, so it stays 0 on
// failure.
HRESULT SocketReceiveFrom(SOCKET socketHandle, void *buffer, unsigned size, int flags, void *address,
                          unsigned *addressLength, unsigned *received)
{
  if (received != nullptr)
    *received = 0;
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  if (buffer == nullptr || received == nullptr || (address != nullptr && addressLength == nullptr))
    return Fail(WSAEFAULT);
  int nativeFlags = 0;
  if (!NativeMessageFlags(flags, &nativeFlags))
    return Fail(WSAEOPNOTSUPP);
  sockaddr_storage native{};
  iovec part{buffer, size};
  // recvmsg is used because it returns msg_flags, the only place where a cut datagram shows; the
  // byte count alone looks like that of a full buffer.
  msghdr message{};
  message.msg_name = &native;
  message.msg_namelen = sizeof(native);
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  ssize_t result;
  do
    result = ::recvmsg(descriptor, &message, nativeFlags);
  while (result < 0 && errno == EINTR);
  if (result < 0)
    return FailFromErrno();
  // A datagram larger than the buffer is not passed off as a whole one.
  if ((message.msg_flags & MSG_TRUNC) != 0)
    return Fail(WSAEMSGSIZE);
  if (address != nullptr)
  {
    // The system gave no sender, as on a connected stream socket. That is no error, and the caller
    // sees it as an address length of 0.
    if (message.msg_namelen == 0)
      *addressLength = 0;
    else if (!SocketAddressFromNative(reinterpret_cast<const sockaddr *>(&native), message.msg_namelen, address, addressLength))
      return Fail(WSAEFAULT);
  }
  *received = static_cast<unsigned>(result);
  return S_OK;
}

namespace
{
// Room for the arrival time the system attaches to a datagram (SO_TIMESTAMPNS).
struct ArrivalControl
{
  // CMSG_SPACE counts the header and its padding as well as the timespec, and the alignment is
  // needed because the CMSG macros read a cmsghdr in place. There is room for this one control
  // message; a further kind enabled on the socket could overflow it, and ReadArrivalTicks would
  // then report the time as not known.
  alignas(cmsghdr) unsigned char bytes[CMSG_SPACE(sizeof(timespec))];
};

// The system stamps arrivals on the real-time clock; the engine counts ticks. Both are read once
// per batch, and an arrival is placed on the tick clock by how long ago it was.
struct ArrivalClock
{
  // Two readings of the same moment, one on each clock; the conversion is only as exact as they
  // lie close together.
  timespec real;
  DWORD ticks;
};

// Must run after the receive. A reading taken before it could be older than an arrival, which
// would then seem to lie in the future and be dropped.
ArrivalClock ReadArrivalClock()
{
  ArrivalClock clock{};
  clock_gettime(CLOCK_REALTIME, &clock.real);
  clock.ticks = GetTickCount();
  return clock;
}

// An arrival more than this long ago, or in the future, means the real-time clock was set in
// between: the arrival is taken as not known.
constexpr int64_t kLongestArrivalAgeMs = 60000;

// Turns the arrival stamp into an age and subtracts that from the tick reading. With the clock at
// 101.050 s and the arrival at 100.900 s the age is 1000000000 + (50000000 - 900000000) =
// 150000000 ns, or 150 ms, so ticks of 5000 give 4850. On false, ticks is not written.
bool ReadArrivalTicks(const msghdr &message, const ArrivalClock &clock, DWORD &ticks)
{
  // The control data did not fit, so the stamp may be missing or incomplete.
  if ((message.msg_flags & MSG_CTRUNC) != 0)
    return false;
  // CMSG_NXTHDR takes a non-const header; nothing is written through this reference.
  msghdr &native = const_cast<msghdr &>(message);
  for (cmsghdr *header = CMSG_FIRSTHDR(&native); header != nullptr; header = CMSG_NXTHDR(&native, header))
  {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS || header->cmsg_len < CMSG_LEN(sizeof(timespec)))
      continue;
    timespec arrival{};
    std::memcpy(&arrival, CMSG_DATA(header), sizeof(arrival));
    const int64_t ageNs = (static_cast<int64_t>(clock.real.tv_sec) - arrival.tv_sec) * 1000000000 + (clock.real.tv_nsec - arrival.tv_nsec);
    const int64_t ageMs = ageNs / 1000000;
    // The sign is tested on the nanoseconds, because an arrival half a millisecond in the future
    // would already have been rounded to an age of 0 ms.
    if (ageNs < 0 || ageMs > kLongestArrivalAgeMs)
      return false;
    // When the age is larger than the tick count, the unsigned subtraction wraps just as the
    // counter itself does, so differences between ticks stay right.
    ticks = clock.ticks - static_cast<DWORD>(ageMs);
    return true;
  }
  return false;
}
} // namespace

// Takes the datagrams that are already waiting, up to count, in one system call. It does not wait
// even on a blocking socket: with nothing there it fails with WSAEWOULDBLOCK and a count of 0.
// Entries from receivedCount on carry no new results.
HRESULT SocketReceiveBatch(SOCKET socketHandle, SOCKET_DATAGRAM *datagrams, unsigned count, unsigned *receivedCount)
{
  if (receivedCount != nullptr)
    *receivedCount = 0;
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  if (datagrams == nullptr || receivedCount == nullptr)
    return Fail(WSAEFAULT);
  // Batches are small (a pass's share of one socket); larger requests are cut to this.
  constexpr unsigned kMaximumBatch = 64;
  // A request for 100 is served as one for 64, so a full batch does not mean that the socket is
  // empty.
  const unsigned batch = (count < kMaximumBatch) ? count : kMaximumBatch;
  if (batch == 0)
    return S_OK;
  mmsghdr messages[kMaximumBatch];
  iovec parts[kMaximumBatch];
  sockaddr_storage senders[kMaximumBatch];
  ArrivalControl controls[kMaximumBatch];
  for (unsigned i = 0; i < batch; i++)
  {
    // Checked while the batch is still being set up, so a missing buffer fails the call before any
    // datagram has been taken from the socket.
    if (datagrams[i].buffer == nullptr)
      return Fail(WSAEFAULT);
    parts[i] = iovec{datagrams[i].buffer, datagrams[i].size};
    messages[i] = mmsghdr{};
    messages[i].msg_hdr.msg_name = &senders[i];
    // The system overwrites this with the sender's real length, so it has to be set again for each
    // call.
    messages[i].msg_hdr.msg_namelen = sizeof(senders[i]);
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
    messages[i].msg_hdr.msg_control = controls[i].bytes;
    messages[i].msg_hdr.msg_controllen = sizeof(controls[i].bytes);
  }
  int result;
  do
    result = ::recvmmsg(descriptor, messages, batch, MSG_DONTWAIT, nullptr);
  while (result < 0 && errno == EINTR);
  if (result < 0)
    return FailFromErrno();
  // One reading serves the whole batch, which saves two clock calls per datagram and places all
  // arrivals against the same moment.
  const ArrivalClock clock = ReadArrivalClock();
  for (unsigned i = 0; i < static_cast<unsigned>(result); i++)
  {
    SOCKET_DATAGRAM &datagram = datagrams[i];
    const msghdr &message = messages[i].msg_hdr;
    datagram.arrivalKnown = ReadArrivalTicks(message, clock, datagram.arrivalTicks);
    // Unlike in SocketReceiveFrom, a cut datagram is only marked, because failing here would lose
    // the others already taken in the same batch.
    datagram.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    datagram.received = datagram.truncated ? datagram.size : messages[i].msg_len;
    // Set to the room available, which SocketAddressFromNative needs; it becomes the length used,
    // or 0 below when there is no sender of a known family. The datagram counts in either case.
    datagram.addressLength = sizeof(datagram.address);
    if (message.msg_namelen == 0 ||
        !SocketAddressFromNative(reinterpret_cast<const sockaddr *>(&senders[i]), message.msg_namelen, datagram.address, &datagram.addressLength))
      datagram.addressLength = 0;
  }
  *receivedCount = static_cast<unsigned>(result);
  return S_OK;
}

// Has to be called once per socket before SocketReceiveBatch can set arrivalKnown; without it the
// messages carry no time stamp.
HRESULT SocketEnableArrivalTimes(SOCKET socketHandle)
{
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  const int on = 1;
  if (::setsockopt(descriptor, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof(on)) != 0)
    return FailFromErrno();
  return S_OK;
}

// Asks for a buffer size and reports what the system really set, which may be less than wanted
// because of its limit, or more.
HRESULT SocketRequestReceiveBuffer(SOCKET socketHandle, unsigned wanted, unsigned *granted)
{
  if (granted != nullptr)
    *granted = 0;
  const int descriptor = DescriptorOf(socketHandle);
  if (descriptor < 0)
    return Fail(WSAENOTSOCK);
  if (granted == nullptr)
    return Fail(WSAEFAULT);
  // The option takes an int, so a larger wish is capped; a plain cast would make it negative.
  const int size = (wanted > static_cast<unsigned>(INT_MAX)) ? INT_MAX : static_cast<int>(wanted);
  // SO_RCVBUFFORCE passes net.core.rmem_max but needs CAP_NET_ADMIN; SO_RCVBUF is capped by it.
  if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0 &&
      ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0)
    return FailFromErrno();
  int reported = 0;
  socklen_t length = sizeof(reported);
  // Read back, not assumed: Linux doubles the size for its own bookkeeping, so a granted request
  // for 100000 is reported as 200000.
  if (::getsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &reported, &length) != 0)
    return FailFromErrno();
  *granted = static_cast<unsigned>(reported);
  return S_OK;
}

// A time-out is a success with readyCount 0. Hang-up and error can be returned for an entry that
// did not ask for them, since poll reports these regardless of the wanted events.
HRESULT SocketPoll(SOCKET_POLL_ENTRY *entries, unsigned count, DWORD timeoutMilliseconds, unsigned *readyCount)
{
  if (readyCount != nullptr)
    *readyCount = 0;
  if ((entries == nullptr && count > 0) || readyCount == nullptr)
    return Fail(WSAEFAULT);
  // The usual wait is on a handful of sockets; only larger sets take the heap.
  constexpr unsigned kOnStack = 16;
  pollfd onStack[kOnStack];
  std::vector<pollfd> onHeap;
  pollfd *descriptors = onStack;
  // descriptors points into the vector from here on, so the vector must not be resized again
  // before the results are read.
  if (count > kOnStack)
  {
    onHeap.resize(count);
    descriptors = onHeap.data();
  }
  for (unsigned i = 0; i < count; i++)
  {
    entries[i].returnedEvents = 0;
    // poll skips a negative descriptor and returns no events for it, so an unused entry can stay
    // in the list and keeps its index.
    const int descriptor = (entries[i].socket == INVALID_SOCKET) ? -1 : DescriptorOf(entries[i].socket);
    short events = 0;
    if (entries[i].events & SOCKET_POLL_READ)
      events |= POLLIN;
    if (entries[i].events & SOCKET_POLL_WRITE)
      events |= POLLOUT;
    descriptors[i] = pollfd{descriptor, events, 0};
  }
  const int result = PollRetrying(descriptors, count, timeoutMilliseconds);
  if (result < 0)
    return FailFromErrno();
  for (unsigned i = 0; i < count; i++)
    entries[i].returnedEvents = EventsFromNative(descriptors[i].revents);
  *readyCount = static_cast<unsigned>(result);
  return S_OK;
}

// Writes address and port, leaving out a port of 0; an IPv6 address gets brackets only when a port
// follows, as in "[address%3]:80", because its own colons would hide where the port begins.
// bufferLength is the room on entry and the characters needed, with terminator, on return.
HRESULT SocketAddressToString(const void *address, unsigned addressLength, wchar_t *buffer, unsigned *bufferLength)
{
  if (address == nullptr || bufferLength == nullptr)
    return Fail(WSAEFAULT);
  sockaddr_storage native{};
  socklen_t nativeLength = 0;
  if (!SocketAddressToNative(address, addressLength, &native, &nativeLength))
    return Fail(WSAEINVAL);
  // INET6_ADDRSTRLEN is the larger of the two text limits, so the array serves both families.
  char text[INET6_ADDRSTRLEN] = {};
  std::wstring result;
  if (native.ss_family == AF_INET)
  {
    const sockaddr_in *ipv4 = reinterpret_cast<const sockaddr_in *>(&native);
    if (inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof(text)) == nullptr)
      return Fail(WSAEINVAL);
    result = WidenAscii(text);
    if (ipv4->sin_port != 0)
      result += L":" + std::to_wstring(ntohs(ipv4->sin_port));
  }
  else
  {
    const sockaddr_in6 *ipv6 = reinterpret_cast<const sockaddr_in6 *>(&native);
    if (inet_ntop(AF_INET6, &ipv6->sin6_addr, text, sizeof(text)) == nullptr)
      return Fail(WSAEINVAL);
    result = WidenAscii(text);
    if (ipv6->sin6_scope_id != 0)
      result += L"%" + std::to_wstring(ipv6->sin6_scope_id);
    if (ipv6->sin6_port != 0)
      result = L"[" + result + L"]:" + std::to_wstring(ntohs(ipv6->sin6_port));
  }
  const unsigned needed = static_cast<unsigned>(result.size()) + 1;
  // A null buffer is the way to ask for the size: a text of 12 characters fails with WSAEFAULT and
  // sets bufferLength to 13. Nothing is written to a buffer that is too small.
  if (buffer == nullptr || *bufferLength < needed)
  {
    *bufferLength = needed;
    return Fail(WSAEFAULT);
  }
  std::wmemcpy(buffer, result.c_str(), needed);
  *bufferLength = needed;
  return S_OK;
}
