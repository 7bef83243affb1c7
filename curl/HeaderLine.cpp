/*
 * Finds the end of one line in a partly received message head; it keeps no state, so the search
 * can be repeated when more bytes have arrived.
 */
#include "curl/HeaderLine.h"

namespace
{
bool IsLineEndByte(unsigned char c)
{
  return c == '\r' || c == '\n';
}
} // namespace

bool FindHeaderLineEnd(const unsigned char *data, unsigned length, unsigned at, unsigned &end, unsigned &next)
{
  unsigned position = at;
  while (position < length && !IsLineEndByte(data[position]))
    position++;
  if (position == length)
    return false;
  if (position + 1 == length)
  {
    if (data[position] == '\r')
      return false;
    end = position;
    next = length;
    return true;
  }
  // From position 0, "a\r\nb" gives end 1 and next 3; "a\n\nb" gives next 2, where an empty line
  // starts.
  const bool pair = data[position + 1] != data[position] && IsLineEndByte(data[position + 1]);
  end = position;
  next = position + (pair ? 2 : 1);
  return true;
}
