// Conversions between the printable form of an address, socket addresses in the system's layout
// and ports.

#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// One text to parse and what must come of it; for a refused text the family and printed form are
// not looked at.
struct AddressTextCase
{
  const char *name;
  const char *text;
  bool accepted;
  unsigned family;
  const wchar_t *printed; // the printable form of the address made with port 554
};

class SocketAddressFromText : public ::testing::TestWithParam<AddressTextCase>
{
};

TEST_P(SocketAddressFromText, MakesTheAddressWithItsPort)
{
  const AddressTextCase &row = GetParam();
  unsigned char address[SOCKET_ADDRESS_MAXIMUM_LENGTH] = {};
  // Goes in as the room available and comes back as the length used, which differs between IPv4
  // and IPv6.
  unsigned length = sizeof(address);
  const HRESULT result = SocketAddressFromString(row.text, 554, address, &length);
  if (!row.accepted)
  {
    // A refused row ends here, since there is no address to examine.
    EXPECT_EQ(HRESULT_FROM_WIN32(WSAEINVAL), result);
    return;
  }
  ASSERT_EQ(S_OK, result);
  uint16_t family = 0;
  // Copied out because a byte array need not be aligned for a 16-bit read.
  std::memcpy(&family, address, sizeof(family));
  EXPECT_EQ(row.family, family);
  EXPECT_EQ(row.family == ADDRESS_FAMILY_IPV4 ? SOCKET_ADDRESS_IPV4_LENGTH : SOCKET_ADDRESS_IPV6_LENGTH, length);
  EXPECT_EQ(554u, SocketAddressGetPort(address, length));
  wchar_t printed[128] = {};
  unsigned printedLength = 128;
  ASSERT_EQ(S_OK, SocketAddressToString(address, length, printed, &printedLength));
  EXPECT_STREQ(row.printed, printed);
}

// The accepted rows show that IPv6 is printed in brackets, so that its colons stay apart from the
// port's, and that a mapped IPv4 address keeps the IPv6 family. The refused rows include a scope
// on an IPv4 address, a second "::" and a host name, which is not looked up.
const AddressTextCase kAddressTexts[] = {
    {"ipv4", "192.0.2.10", true, ADDRESS_FAMILY_IPV4, L"192.0.2.10:554"},
    {"ipv6_loopback", "::1", true, ADDRESS_FAMILY_IPV6, L"[::1]:554"},
    {"ipv6_numeric_scope", "fe80::1%3", true, ADDRESS_FAMILY_IPV6, L"[fe80::1%3]:554"},
    {"ipv4_mapped", "::ffff:127.0.0.1", true, ADDRESS_FAMILY_IPV6, L"[::ffff:127.0.0.1]:554"},
    {"ipv4_short", "192.0.2", false, 0, nullptr},
    {"ipv4_octet_too_large", "192.0.2.256", false, 0, nullptr},
    {"ipv4_with_scope", "192.0.2.1%3", false, 0, nullptr},
    {"ipv6_two_gaps", "fe80::1::2", false, 0, nullptr},
    {"host_name", "localhost", false, 0, nullptr},
    {"empty", "", false, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(, SocketAddressFromText, ::testing::ValuesIn(kAddressTexts), [](const auto &info) { return std::string(info.param.name); });

TEST(SocketAddressPort, IsSetAndReadForBothFamiliesOnly)
{
  unsigned char address[SOCKET_ADDRESS_MAXIMUM_LENGTH] = {};
  unsigned length = sizeof(address);
  ASSERT_EQ(S_OK, SocketAddressFromString("::1", 0, address, &length));
  EXPECT_EQ(0u, SocketAddressGetPort(address, length));
  EXPECT_TRUE(SocketAddressSetPort(address, length, 50001));
  EXPECT_EQ(50001u, SocketAddressGetPort(address, length));
  // On the wire the port is big-endian at byte offset 2.
  EXPECT_EQ(0xC3, address[2]);
  // 50001 is 0xC351, so the high byte 0xC3 comes first and 0x51 second.
  EXPECT_EQ(0x51, address[3]);

  unsigned char other[SOCKET_ADDRESS_IPV4_LENGTH] = {};
  other[0] = 1; // neither IPv4 nor IPv6
  // An unknown family reads as port 0, the same value as a real port 0, so the getter alone cannot
  // tell the two apart.
  EXPECT_EQ(0u, SocketAddressGetPort(other, sizeof(other)));
  EXPECT_FALSE(SocketAddressSetPort(other, sizeof(other), 80));
  EXPECT_FALSE(SocketAddressSetPort(address, 4, 80)) << "too short for any family";
}

TEST(SocketAddressText, TooLittleRoomIsRefused)
{
  // The buffer has room for an IPv4 address only, so the valid text "::1" fails for lack of space
  // and not for its form.
  unsigned char address[SOCKET_ADDRESS_IPV4_LENGTH] = {};
  unsigned length = sizeof(address);
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAEFAULT), SocketAddressFromString("::1", 0, address, &length));
  EXPECT_EQ(HRESULT_FROM_WIN32(WSAEFAULT), SocketAddressFromString(nullptr, 0, address, &length));
}
