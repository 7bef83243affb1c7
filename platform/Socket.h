#pragma once

// Sockets in the system's own terms: socket handles, the system's numbers for address families,
// socket types, protocols, levels, options and flags, socket addresses in the system's layout
// (the family in the first 16-bit field: 2 for IPv4, 23 for IPv6; the port in network byte order
// at byte offset 2), and calls whose failures come back as HRESULTs of the system's socket error
// numbers (HRESULT_FROM_WIN32(WSAE...)). Each failing call also leaves the number in
// GetLastError.

#include "platform/Types.h"

typedef uintptr_t SOCKET;
constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);

constexpr unsigned ADDRESS_FAMILY_UNSPECIFIED = 0;
constexpr unsigned ADDRESS_FAMILY_IPV4 = 2;
constexpr unsigned ADDRESS_FAMILY_IPV6 = 23;

constexpr int SOCKET_TYPE_STREAM = 1;
constexpr int SOCKET_TYPE_DATAGRAM = 2;
constexpr int SOCKET_PROTOCOL_TCP = 6;
constexpr int SOCKET_PROTOCOL_UDP = 17;

// Option levels and options.
constexpr int SOCKET_LEVEL_SOCKET = 0xFFFF;
constexpr int SOCKET_LEVEL_IPV6 = 41;
constexpr int SOCKET_LEVEL_TCP = 6;
constexpr int SOCKET_OPTION_REUSE_ADDRESS = 0x0004;
constexpr int SOCKET_OPTION_BROADCAST = 0x0020;
constexpr int SOCKET_OPTION_SEND_BUFFER = 0x1001;
constexpr int SOCKET_OPTION_RECEIVE_BUFFER = 0x1002;
constexpr int SOCKET_OPTION_ERROR = 0x1007;
constexpr int SOCKET_OPTION_TYPE = 0x1008;
constexpr int SOCKET_OPTION_IPV6_ONLY = 27;
constexpr int SOCKET_OPTION_TCP_NO_DELAY = 1;

// Flags of send and receive.
constexpr int SOCKET_MESSAGE_OUT_OF_BAND = 0x1;
constexpr int SOCKET_MESSAGE_PEEK = 0x2;
constexpr int SOCKET_MESSAGE_DONT_ROUTE = 0x4;
constexpr int SOCKET_MESSAGE_WAIT_ALL = 0x8;

// Socket addresses in the system's layout.
struct SOCKET_ADDRESS_IPV4
{
  uint16_t family; // ADDRESS_FAMILY_IPV4
  uint16_t port;   // network byte order
  uint8_t address[4];
  uint8_t zero[8];
};

struct SOCKET_ADDRESS_IPV6
{
  uint16_t family; // ADDRESS_FAMILY_IPV6
  uint16_t port;   // network byte order
  uint32_t flowInfo;
  uint8_t address[16];
  uint32_t scopeId; // interface index of a link-local address
};

constexpr unsigned SOCKET_ADDRESS_IPV4_LENGTH = sizeof(SOCKET_ADDRESS_IPV4);
constexpr unsigned SOCKET_ADDRESS_IPV6_LENGTH = sizeof(SOCKET_ADDRESS_IPV6);
// Room for any socket address the system hands out.
constexpr unsigned SOCKET_ADDRESS_MAXIMUM_LENGTH = 128;
static_assert(SOCKET_ADDRESS_IPV4_LENGTH == 16 && SOCKET_ADDRESS_IPV6_LENGTH == 28);

// Byte order of 16-bit fields on the wire.
uint16_t HostToNetwork16(uint16_t value);
uint16_t NetworkToHost16(uint16_t value);

// The port of an IPv4 or IPv6 socket address in host byte order; 0 for any other address.
uint16_t SocketAddressGetPort(const void *address, unsigned addressLength);
// Writes the port into an IPv4 or IPv6 socket address; false for any other address.
bool SocketAddressSetPort(void *address, unsigned addressLength, uint16_t port);
// The socket address of a printable IPv4 or IPv6 address ("192.0.2.1", "::1", "fe80::1%eth0" with
// the scope as an interface name or number; an unknown interface name gives scope 0) and a port.
// addressLength is the room on entry and the length on exit; other text fails with the
// invalid-argument error, too little room with the fault error.
HRESULT SocketAddressFromString(const char *text, uint16_t port, void *address, unsigned *addressLength);

// Version 2.2 of the socket library. Every successful start is matched by one clean-up.
HRESULT SocketStartup();
void SocketCleanup();

HRESULT SocketCreate(unsigned family, int type, int protocol, SOCKET *socket);
HRESULT SocketClose(SOCKET socket);
// A null address is refused with the fault error, as the system's bind does.
HRESULT SocketBind(SOCKET socket, const void *address, unsigned addressLength);
HRESULT SocketConnect(SOCKET socket, const void *address, unsigned addressLength);
// The address the socket is bound to; addressLength is the room on entry and the length on exit.
HRESULT SocketGetLocalAddress(SOCKET socket, void *address, unsigned *addressLength);
// length is the room on entry and the option's length on exit. The pending error
// (SOCKET_OPTION_ERROR) is given as a socket error number of the system.
HRESULT SocketGetOption(SOCKET socket, int level, int option, void *value, unsigned *length);
HRESULT SocketSetOption(SOCKET socket, int level, int option, const void *value, unsigned length);
HRESULT SocketSetBlocking(SOCKET socket, bool blocking);

HRESULT SocketSend(SOCKET socket, const void *data, unsigned length, int flags, unsigned *sent);
HRESULT SocketSendTo(SOCKET socket, const void *data, unsigned length, int flags, const void *address,
                     unsigned addressLength, unsigned *sent);
// Receives one datagram (or what a stream has). A datagram larger than the buffer fills it and
// fails with the message-size error. address may be null; else addressLength is the room on
// entry and the sender's address length on exit.
HRESULT SocketReceiveFrom(SOCKET socket, void *buffer, unsigned size, int flags, void *address,
                          unsigned *addressLength, unsigned *received);

// One datagram of a batch receive: the caller gives the room, the receive fills in the rest.
struct SOCKET_DATAGRAM
{
  void *buffer;
  unsigned size;
  unsigned received;  // octets of the datagram that were stored
  bool truncated;     // the datagram was larger than the room; its rest is lost
  unsigned addressLength; // 0 when the sender's address is of another family
  unsigned char address[SOCKET_ADDRESS_IPV6_LENGTH]; // the sender, in the system's layout
  // When the system took the datagram in, on the GetTickCount clock; known only for a socket
  // whose arrival times are on (SocketEnableArrivalTimes).
  bool arrivalKnown;
  DWORD arrivalTicks;
};

// Receives as many waiting datagrams as there are entries, in arrival order, with one system call
// where the platform offers one; never waits. receivedCount gets the entries filled. With nothing
// waiting: the would-block error and a count of 0.
HRESULT SocketReceiveBatch(SOCKET socket, SOCKET_DATAGRAM *datagrams, unsigned count, unsigned *receivedCount);

// Has the system note when each datagram arrives, so that SocketReceiveBatch can tell it however
// long the datagram waited to be read.
HRESULT SocketEnableArrivalTimes(SOCKET socket);

// Asks for a receive buffer of `wanted` octets: beyond the system's limit when the process may
// (on Linux SO_RCVBUFFORCE, for privileged processes), else up to that limit. granted gets what
// the socket reports afterwards (on Linux twice the usable size: the kernel counts its own
// bookkeeping in).
HRESULT SocketRequestReceiveBuffer(SOCKET socket, unsigned wanted, unsigned *granted);

// Waiting for several sockets at once.
constexpr unsigned short SOCKET_POLL_READ = 0x01;    // data (or a datagram, or end of stream) can be read
constexpr unsigned short SOCKET_POLL_WRITE = 0x02;   // data can be sent
constexpr unsigned short SOCKET_POLL_ERROR = 0x04;   // an error is pending (result only)
constexpr unsigned short SOCKET_POLL_HANGUP = 0x08;  // the peer closed the connection (result only)
constexpr unsigned short SOCKET_POLL_INVALID = 0x10; // not an open socket (result only)

struct SOCKET_POLL_ENTRY
{
  SOCKET socket;         // INVALID_SOCKET entries are ignored
  unsigned short events; // SOCKET_POLL_READ and/or SOCKET_POLL_WRITE
  unsigned short returnedEvents;
};

// Waits until at least one socket is ready or the time-out (milliseconds, INFINITE for none) has
// passed. readyCount gets the number of entries with returned events, 0 after a time-out (which
// is S_OK).
HRESULT SocketPoll(SOCKET_POLL_ENTRY *entries, unsigned count, DWORD timeoutMilliseconds, unsigned *readyCount);

// The printable form of an IPv4 or IPv6 socket address: "192.168.1.5", "192.168.1.5:5000",
// "fe80::1%3", "[fe80::1%3]:5000" (the port only when it is not 0, the scope only when it is
// not 0). bufferLength is the room in characters on entry and the characters written with the
// terminator on exit; a buffer that is too small fails with the fault error and the needed length.
HRESULT SocketAddressToString(const void *address, unsigned addressLength, wchar_t *buffer, unsigned *bufferLength);
