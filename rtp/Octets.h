#pragma once

// Reading packet octets: big-endian numbers and owned copies of octet runs. Callers check the
// bounds before they read.

#include "common/StringHelpers.h"
#include "platform/Memory.h"

#include <cstring>

// The value of a number field that holds nothing (not parsed, or absent from the packet).
constexpr unsigned RTP_VALUE_NOT_SET = 0xFFFFFFFFu;

inline unsigned ReadUInt16(const unsigned char *data)
{
  return (static_cast<unsigned>(data[0]) << 8) | data[1];
}

inline unsigned ReadUInt24(const unsigned char *data)
{
  return (static_cast<unsigned>(data[0]) << 16) | (static_cast<unsigned>(data[1]) << 8) | data[2];
}

inline unsigned ReadUInt32(const unsigned char *data)
{
  return (static_cast<unsigned>(data[0]) << 24) | (static_cast<unsigned>(data[1]) << 16) |
         (static_cast<unsigned>(data[2]) << 8) | data[3];
}

// A task-allocator copy of the octets; null when the allocation is refused.
inline unsigned char *CopyOctets(const unsigned char *data, unsigned length)
{
  unsigned char *copy = static_cast<unsigned char *>(CoTaskMemAlloc(length));
  if (copy != nullptr)
    std::memcpy(copy, data, length);
  return copy;
}

// Replaces an owned octet buffer with a copy of the given octets (null for none); false when the
// copy could not be made.
inline bool ReplaceOctets(unsigned char *&field, const unsigned char *data, unsigned length)
{
  FreeAndClear(field);
  if (length == 0)
    return true;
  field = CopyOctets(data, length);
  return field != nullptr;
}

// The octets as text: a null-terminated copy read as UTF-8 into a new wide string; null when
// memory runs out.
inline wchar_t *OctetsToWide(const unsigned char *data, unsigned length)
{
  CNarrowString narrow(static_cast<char *>(CoTaskMemAlloc(length + 1)));
  if (narrow == nullptr)
    return nullptr;
  std::memcpy(narrow.Get(), data, length);
  narrow.Get()[length] = '\0';
  return Utf8ToWide(narrow);
}
