#include "rtsp/RtspServerRequest.h"

#include "curl/HeaderLine.h"

#include <cstdint>
#include <cstring>

namespace
{
const char kVersion[] = "RTSP/1.0";
constexpr unsigned kVersionLength = 8;

bool IsTokenCharacter(unsigned char c)
{
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
    return true;
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsSpace(unsigned char c)
{
  return c == ' ' || c == '\t';
}

bool EqualsIgnoringCase(const unsigned char *text, unsigned length, const char *word)
{
  const size_t wordLength = std::strlen(word);
  if (length != wordLength)
    return false;
  for (unsigned i = 0; i < length; i++)
  {
    unsigned char a = text[i];
    unsigned char b = static_cast<unsigned char>(word[i]);
    a = (a >= 'A' && a <= 'Z') ? static_cast<unsigned char>(a + 32) : a;
    b = (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b;
    if (a != b)
      return false;
  }
  return true;
}

bool EqualsExactly(const unsigned char *text, unsigned length, const char *word)
{
  return length == std::strlen(word) && std::memcmp(text, word, length) == 0;
}

// The end of the line that starts at `at` (the position of its line end), or `length` when the
// line has not ended within the bytes yet.
unsigned FindLineEnd(const unsigned char *data, unsigned length, unsigned at)
{
  unsigned end = 0;
  unsigned next = 0;
  return FindHeaderLineEnd(data, length, at, end, next) ? end : length;
}

// The position after the line end at `end`.
unsigned SkipLineEnd(const unsigned char *data, unsigned length, unsigned end)
{
  unsigned lineEnd = 0;
  unsigned next = end + 1;
  FindHeaderLineEnd(data, length, end, lineEnd, next);
  return next;
}

// Checks the request line "METHOD SP URI SP RTSP/1.0" in the bytes that have arrived: 1 when it is
// one and complete (`end` is the position of its line end), 0 when it is not one, -1 when the bytes
// so far may still become one.
int CheckRequestLine(const unsigned char *data, unsigned length, CRtspServerRequest &request, unsigned &end)
{
  unsigned at = 0;
  while (at < length && IsTokenCharacter(data[at]))
    at++;
  if (at == length)
    return (length < RTSP_SERVER_REQUEST_MAXIMUM_LINE) ? -1 : 0;
  if (at == 0 || data[at] != ' ')
    return 0;
  request.method = data;
  request.methodLength = at;

  const unsigned uriStart = ++at;
  while (at < length && data[at] > ' ' && data[at] < 0x7F)
    at++;
  if (at == length)
    return (length < RTSP_SERVER_REQUEST_MAXIMUM_LINE) ? -1 : 0;
  if (at == uriStart || data[at] != ' ')
    return 0;

  const unsigned versionStart = ++at;
  const unsigned available = length - versionStart;
  const unsigned compared = (available < kVersionLength) ? available : kVersionLength;
  if (std::memcmp(data + versionStart, kVersion, compared) != 0)
    return 0;
  if (available <= kVersionLength)
    return -1;
  at = versionStart + kVersionLength;
  if (data[at] != '\r' && data[at] != '\n')
    return 0;
  if (FindLineEnd(data, length, at) != at)
    return -1;
  end = at;
  return 1;
}

// A header line "name: value" (name a token, value text) or the continuation of one. A line that
// has not fully arrived (`complete` false) only needs to be the start of one.
bool IsHeaderLine(const unsigned char *line, unsigned length, bool complete)
{
  unsigned at = 0;
  if (IsSpace(line[0]))
    at = 1;
  else
  {
    while (at < length && IsTokenCharacter(line[at]))
      at++;
    while (at > 0 && at < length && IsSpace(line[at]))
      at++;
    if (at == length)
      return !complete;
    if (at == 0 || line[at] != ':')
      return false;
    at++;
  }
  for (; at < length; at++)
    if ((line[at] < 0x20 && line[at] != '\t') || line[at] == 0x7F)
      return false;
  return true;
}

// Reads an unsigned decimal number; false when the text is not one or it is too large.
bool ReadNumber(const unsigned char *text, unsigned length, unsigned &value)
{
  if (length == 0)
    return false;
  uint64_t number = 0;
  for (unsigned i = 0; i < length; i++)
  {
    if (text[i] < '0' || text[i] > '9')
      return false;
    number = number * 10 + (text[i] - '0');
    if (number > RTSP_SERVER_REQUEST_MAXIMUM_BODY)
      return false;
  }
  value = static_cast<unsigned>(number);
  return true;
}
} // namespace

HRESULT ParseRtspServerRequest(const unsigned char *data, unsigned length, CRtspServerRequest &request)
{
  request = CRtspServerRequest();
  unsigned lineEnd = 0;
  const int line = CheckRequestLine(data, length, request, lineEnd);
  if (line <= 0)
    return (line == 0) ? 0 : RTSP_SERVER_REQUEST_MORE_DATA;

  unsigned contentLength = 0;
  unsigned at = SkipLineEnd(data, length, lineEnd);
  for (;;)
  {
    if (at >= length)
      return (length < RTSP_SERVER_REQUEST_MAXIMUM_HEAD) ? RTSP_SERVER_REQUEST_MORE_DATA : 0;
    const unsigned end = FindLineEnd(data, length, at);
    // A line is complete once its line end has arrived; until then it must start like one.
    if (end == length)
    {
      const unsigned partial = ((data[length - 1] == '\r') ? length - 1 : length) - at;
      const bool mayBecomeOne = partial == 0 || IsHeaderLine(data + at, partial, false);
      return (mayBecomeOne && length < RTSP_SERVER_REQUEST_MAXIMUM_HEAD) ? RTSP_SERVER_REQUEST_MORE_DATA : 0;
    }
    if (end == at)
    {
      at = SkipLineEnd(data, length, end);
      break;
    }
    if (!IsHeaderLine(data + at, end - at, true))
      return 0;
    const unsigned char *line = data + at;
    const CHeaderLineSplit split = SplitHeaderLine(line, end - at);
    if (split.hasColon)
    {
      unsigned nameLength = split.nameLength;
      while (nameLength > 0 && IsSpace(line[nameLength - 1]))
        nameLength--;
      const unsigned char *value = line + split.valueStart;
      const unsigned valueLength = split.valueEnd - split.valueStart;
      if (EqualsIgnoringCase(line, nameLength, "CSeq"))
      {
        request.sequenceNumber = value;
        request.sequenceNumberLength = valueLength;
      }
      else if (EqualsIgnoringCase(line, nameLength, "Session"))
      {
        request.session = value;
        request.sessionLength = valueLength;
      }
      else if (EqualsIgnoringCase(line, nameLength, "Content-Length") && !ReadNumber(value, valueLength, contentLength))
        return 0;
    }
    at = SkipLineEnd(data, length, end);
    if (at > RTSP_SERVER_REQUEST_MAXIMUM_HEAD)
      return 0;
  }

  if (static_cast<uint64_t>(at) + contentLength > length)
    return RTSP_SERVER_REQUEST_MORE_DATA;
  request.length = at + contentLength;
  return static_cast<HRESULT>(request.length);
}

bool IsRtspHeadPlausible(const unsigned char *data, unsigned length)
{
  unsigned at = FindLineEnd(data, length, 0);
  if (at == length)
    return true;
  at = SkipLineEnd(data, length, at);
  while (at < length)
  {
    const unsigned end = FindLineEnd(data, length, at);
    if (end == at)
      return true;
    if (end == length)
    {
      // The last line is still arriving (perhaps up to its CR): what is there must already fit.
      const unsigned partial = (data[length - 1] == '\r') ? length - 1 - at : length - at;
      return partial == 0 || IsHeaderLine(data + at, partial, false);
    }
    if (!IsHeaderLine(data + at, end - at, true))
      return false;
    at = SkipLineEnd(data, length, end);
  }
  return true;
}

bool IsRtspServerRequestStart(const unsigned char *data, unsigned length)
{
  CRtspServerRequest request;
  unsigned end = 0;
  return CheckRequestLine(data, length, request, end) != 0;
}

unsigned GetRtspServerRequestStatus(const CRtspServerRequest &request)
{
  const bool known = EqualsExactly(request.method, request.methodLength, "OPTIONS") ||
                     EqualsExactly(request.method, request.methodLength, "GET_PARAMETER") ||
                     EqualsExactly(request.method, request.methodLength, "SET_PARAMETER");
  return known ? 200 : 501;
}

bool AppendRtspServerRequestAnswer(const CRtspServerRequest &request, CLinearBuffer &output)
{
  const char *statusLine = (GetRtspServerRequestStatus(request) == 200) ? "RTSP/1.0 200 OK\r\n" : "RTSP/1.0 501 Not Implemented\r\n";
  struct Piece
  {
    const void *data;
    unsigned length;
  };
  const bool withSequence = request.sequenceNumber != nullptr;
  const bool withSession = request.session != nullptr;
  const Piece pieces[] = {
      {statusLine, static_cast<unsigned>(std::strlen(statusLine))},
      {"CSeq: ", withSequence ? 6u : 0u},
      {request.sequenceNumber, withSequence ? request.sequenceNumberLength : 0u},
      {"\r\n", withSequence ? 2u : 0u},
      {"Session: ", withSession ? 9u : 0u},
      {request.session, withSession ? request.sessionLength : 0u},
      {"\r\n", withSession ? 2u : 0u},
      {"\r\n", 2u},
  };
  unsigned total = 0;
  for (const Piece &piece : pieces)
    total += piece.length;
  // Room for all of it first, so that a refused growth leaves no half answer behind.
  if (output.FreeSize() < total && !output.Resize(2 * (output.OccupiedSize() + total)))
    return false;
  for (const Piece &piece : pieces)
    if (piece.length > 0)
      output.Append(piece.data, piece.length);
  return true;
}
