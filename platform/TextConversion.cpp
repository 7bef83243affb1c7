/*
 * Converts text between wide strings, UTF-8 and UTF-16LE, treating each wchar_t as one whole code
 * point. Encoding never fails: a value that is no Unicode scalar is written as U+FFFD. Decoding is
 * strict, and Utf8ToWideString validates the whole text before it converts any of it, so its
 * result is entirely UTF-8 or entirely Latin-1.
 */
#include "platform/TextConversion.h"

#include <cstring>

namespace
{
bool IsScalar(uint32_t c)
{
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void AppendUtf8(std::string &out, uint32_t c)
{
  if (!IsScalar(c))
    c = 0xFFFD;
  if (c < 0x80)
    out += static_cast<char>(c);
  else if (c < 0x800)
  {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  else if (c < 0x10000)
  {
    // Three-byte form, for example U+20AC: 0xE2 0x82 0xAC.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  else
  {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[0..length); returns its byte count, or 0 if it is not a
// valid (shortest-form, scalar) sequence.
size_t DecodeUtf8(const unsigned char *text, size_t length, uint32_t &c)
{
  // Read before length is looked at, so callers must pass at least one byte.
  const unsigned char lead = text[0];
  size_t count;
  uint32_t minimum;
  if (lead < 0x80)
  {
    c = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0)
  {
    count = 2;
    c = lead & 0x1F;
    minimum = 0x80;
  }
  else if ((lead & 0xF0) == 0xE0)
  {
    count = 3;
    c = lead & 0x0F;
    minimum = 0x800;
  }
  else if ((lead & 0xF8) == 0xF0)
  {
    count = 4;
    c = lead & 0x07;
    minimum = 0x10000;
  }
  else
    return 0;
  // Must precede the loop, which would otherwise read past the end of a cut-off sequence.
  if (count > length)
    return 0;
  for (size_t i = 1; i < count; i++)
  {
    if ((text[i] & 0xC0) != 0x80)
      return 0;
    c = (c << 6) | (text[i] & 0x3F);
  }
  // The minimum rejects overlong forms: 0xC0 0x80 decodes to 0, below 0x80. On failure c may
  // already hold a partial value.
  if (c < minimum || !IsScalar(c))
    return 0;
  return count;
}
} // namespace

std::string WideToUtf8String(const wchar_t *text)
{
  std::string out;
  if (text == nullptr)
    return out;
  for (; *text != L'\0'; text++)
    AppendUtf8(out, static_cast<uint32_t>(*text));
  return out;
}

std::wstring Utf8ToWideString(const char *text, size_t length)
{
  std::wstring out;
  if (text == nullptr)
    return out;
  const bool valid = IsValidUtf8(text, length);
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  // One bad byte switches the whole text: 0xC3 0xA9 0xFF becomes three characters, not U+00E9 and
  // a replacement.
  if (!valid)
  {
    // Not UTF-8: take the bytes as Latin-1, one character each.
    out.reserve(length);
    for (size_t i = 0; i < length; i++)
      out += static_cast<wchar_t>(bytes[i]);
    return out;
  }
  for (size_t i = 0; i < length;)
  {
    uint32_t c = 0;
    const size_t used = DecodeUtf8(bytes + i, length - i, c);
    out += static_cast<wchar_t>(c);
    // Validation above guarantees used is not 0; without it this loop could stall.
    i += used;
  }
  return out;
}

std::wstring Utf8ToWideString(const char *text)
{
  return text == nullptr ? std::wstring() : Utf8ToWideString(text, std::strlen(text));
}

bool IsValidUtf8(const char *text, size_t length)
{
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
  for (size_t i = 0; i < length;)
  {
    uint32_t c = 0;
    const size_t used = DecodeUtf8(bytes + i, length - i, c);
    if (used == 0)
      return false;
    i += used;
  }
  return true;
}

void AppendUtf16Le(std::string &out, wchar_t wide)
{
  uint32_t c = static_cast<uint32_t>(wide);
  if (!IsScalar(c))
    c = 0xFFFD;
  auto unit = [&out](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>((u >> 8) & 0xFF);
  };
  if (c < 0x10000)
  {
    unit(c);
    return;
  }
  // Surrogate pair, high half first: U+1F600 leaves 0xF600, giving 0xD83D and 0xDE00, stored as 3D
  // D8 00 DE.
  c -= 0x10000;
  unit(0xD800 | (c >> 10));
  unit(0xDC00 | (c & 0x3FF));
}
