/*
 * Makes GUIDs from 16 random bytes of the system and prints them. The fields are assembled with
 * the first byte highest, so the printed digits follow the byte order.
 */
#include "platform/Guid.h"

#include <sys/random.h>

#include <cstdio>

HRESULT CoCreateGuid(GUID *guid)
{
  if (guid == nullptr)
    return E_POINTER;
  uint8_t bytes[16];
  size_t filled = 0;
  while (filled < sizeof(bytes))
  {
    const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got <= 0)
      return E_FAIL;
    filled += static_cast<size_t>(got);
  }
  // The top four bits of byte 6 carry the version and the top two of byte 8 the variant: 0xAB
  // becomes 0x4B here, and 0xFF becomes 0xBF below.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  guid->Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
  guid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  guid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; i++)
    guid->Data4[i] = bytes[8 + i];
  return S_OK;
}

int StringFromGUID2(const GUID &guid, wchar_t *buffer, int count)
{
  // 32 hex digits, 4 hyphens and 2 braces, without the terminator.
  constexpr int kLength = 38;
  if (buffer == nullptr || count < kLength + 1)
    return 0;
  const int written = swprintf(buffer, static_cast<size_t>(count), L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                               guid.Data1, guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                               guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return written == kLength ? kLength + 1 : 0;
}
