#pragma once

// The two rules every message head on the connection is read by, shared by the response parser,
// the parser of the server's requests and the header line itself: where a line of the head ends,
// and how a header line splits into its name and its value.

// Where the line that starts at `at` ends: `end` is the position of its line end, `next` the
// position after it. CR LF and LF CR are one line end, CR CR and LF LF two. False when the line has
// not ended within the bytes yet, also when its line end is a CR that is the last byte (it may
// still become CR LF, whose LF must not be read as a line of its own).
bool FindHeaderLineEnd(const unsigned char *data, unsigned length, unsigned at, unsigned &end, unsigned &next);

// A header line split at its first colon: the name is everything before it, unchanged; the value
// is what follows it with tab, line feed, carriage return and space removed at both ends.
struct CHeaderLineSplit
{
  bool hasColon = false;   // without a colon the line has no name and no value
  unsigned nameLength = 0; // the name is line[0, nameLength)
  unsigned valueStart = 0; // the value is line[valueStart, valueEnd)
  unsigned valueEnd = 0;
  // Nothing follows the colon (not even space): a header without value text.
  bool colonIsLast = false;
};

template <typename TChar> bool IsHeaderLineSpace(TChar c)
{
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

template <typename TChar> CHeaderLineSplit SplitHeaderLine(const TChar *line, unsigned length)
{
  CHeaderLineSplit split;
  unsigned colon = 0;
  while (colon < length && line[colon] != ':')
    colon++;
  if (colon == length)
    return split;
  split.hasColon = true;
  split.nameLength = colon;
  split.colonIsLast = (colon + 1 == length);
  split.valueStart = colon + 1;
  split.valueEnd = length;
  while (split.valueStart < split.valueEnd && IsHeaderLineSpace(line[split.valueStart]))
    split.valueStart++;
  while (split.valueEnd > split.valueStart && IsHeaderLineSpace(line[split.valueEnd - 1]))
    split.valueEnd--;
  return split;
}
