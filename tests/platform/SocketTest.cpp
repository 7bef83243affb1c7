/*
 * Checks the error side of the socket layer: how errno values map to Windows socket error numbers,
 * how a too small text buffer is reported, and what calls on an invalid socket return.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/SocketNative.h"

namespace
{
struct ErrnoCase
{
  const char *name;
  int error;
  DWORD expected;
};

// The mapping is not one to one: EPIPE and ECONNRESET both give 10054, and an errno without its
// own entry, here 12345, gives 10022.
const ErrnoCase kErrnoCases[] = {
  {"would_block", EAGAIN, 10035},      {"address_in_use", EADDRINUSE, 10048}, {"timed_out", ETIMEDOUT, 10060},
  {"refused", ECONNREFUSED, 10061},    {"reset", ECONNRESET, 10054},         {"broken_pipe", EPIPE, 10054},
  {"bad_descriptor", EBADF, 10038},    {"message_size", EMSGSIZE, 10040},    {"no_address", EADDRNOTAVAIL, 10049},
  {"unknown", 12345, 10022},
};

class SocketErrors : public ::testing::TestWithParam<ErrnoCase>
{
};

TEST_P(SocketErrors, MapToTheSystemsNumbers)
{
  EXPECT_EQ(GetParam().expected, SocketErrorFromErrno(GetParam().error));
}

INSTANTIATE_TEST_SUITE_P(, SocketErrors, ::testing::ValuesIn(kErrnoCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Socket, AddressToStringReportsTheRoomItNeeds)
{
  SOCKET_ADDRESS_IPV4 address{};
  address.family = ADDRESS_FAMILY_IPV4;
  address.address[0] = 10;
  address.port = HostToNetwork16(8554);
  wchar_t small[4] = {};
  unsigned length = 4;
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAEFAULT), SocketAddressToString(&address, sizeof(address), small, &length));
  // The failed call replaces the room of 4 with the room needed: 13 characters and the terminator,
  // 14. The next call passes that value on as its room, so it must be exactly enough.
  EXPECT_EQ(std::wstring(L"10.0.0.0:8554").size() + 1, length);
  wchar_t enough[32] = {};
  ASSERT_EQ(S_OK, SocketAddressToString(&address, sizeof(address), enough, &length));
  EXPECT_STREQ(L"10.0.0.0:8554", enough);
}

TEST(Socket, CallsOnAnInvalidSocketFailWithNotASocket)
{
  const HRESULT notSocket = HRESULT_FROM_WIN32(WSAENOTSOCK);
  unsigned count = 0;
  char byte = 0;
  EXPECT_EQ(notSocket, SocketSetBlocking(INVALID_SOCKET, false));
  EXPECT_EQ(notSocket, SocketReceiveFrom(INVALID_SOCKET, &byte, 1, 0, nullptr, nullptr, &count));
  EXPECT_EQ(notSocket, SocketClose(INVALID_SOCKET));
  EXPECT_EQ(WSAENOTSOCK, GetLastError());
  SOCKET created = 0;
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAEAFNOSUPPORT), SocketCreate(7, SOCKET_TYPE_DATAGRAM, 0, &created));
  // The start value 0 shows that a failed create overwrites the output with INVALID_SOCKET.
  EXPECT_EQ(INVALID_SOCKET, created);
}
} // namespace
