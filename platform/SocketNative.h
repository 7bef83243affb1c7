#pragma once

// Between the system's socket terms and Linux's, for the platform layer's own sources only.

#include "platform/Socket.h"

#include <sys/socket.h>

// The socket error number of the system for a Linux errno value.
DWORD SocketErrorFromErrno(int error);

// Linux socket address from one in the system's layout; false for a family other than IPv4 or
// IPv6 or a length too short for it.
bool SocketAddressToNative(const void *address, unsigned addressLength, sockaddr_storage *native, socklen_t *nativeLength);

// The system's layout of a Linux IPv4 or IPv6 socket address; false for other families or too
// little room (addressLength is the room on entry and the length on exit).
bool SocketAddressFromNative(const sockaddr *native, socklen_t nativeLength, void *address, unsigned *addressLength);
