/*
 * Encodes bytes as padded Base64, three bytes to four characters, with a separate step for the
 * last one or two.
 */
#include "auth/Base64.h"

#include <cstdint>

std::string EncodeBase64(const std::string &bytes)
{
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3)
  {
    // The uint8_t casts stop bytes from 0x80 up from being sign-extended over their neighbours.
    const uint32_t group = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) |
                           uint32_t(uint8_t(bytes[i + 2]));
    encoded += kAlphabet[(group >> 18) & 0x3F];
    encoded += kAlphabet[(group >> 12) & 0x3F];
    encoded += kAlphabet[(group >> 6) & 0x3F];
    encoded += kAlphabet[group & 0x3F];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0)
    return encoded;
  // Absent bytes count as zero bits: "M" gives TQ== and "Ma" gives TWE=.
  uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
  if (rest == 2)
    group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
  encoded += kAlphabet[(group >> 18) & 0x3F];
  encoded += kAlphabet[(group >> 12) & 0x3F];
  encoded += (rest == 2) ? kAlphabet[(group >> 6) & 0x3F] : '=';
  encoded += '=';
  return encoded;
}
