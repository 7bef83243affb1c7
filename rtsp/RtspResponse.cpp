/*
 * Reads an RTSP response from a buffer that may grow between calls. Parse either starts over or
 * takes back the values kept in pending; ParseResponse then runs ParseHeaderBlock, which hands
 * each line to ParseLine, and TakeBody, which copies the body. The shared state is progress, whose
 * lineStart and scanFrom are offsets from the start of the buffer, so the caller must pass the
 * response from its first byte each time until it is complete. Values and progress are kept
 * together or dropped together, and a result below zero leaves the object empty.
 */
#include "rtsp/RtspResponse.h"

#include "common/Clone.h"
#include "curl/HeaderLine.h"
#include "rtsp/RtspContentLengthResponseHeader.h"
#include "rtsp/RtspResponseHeaderFactory.h"
#include "rtsp/RtspSequenceResponseHeader.h"
#include "rtsp/RtspSessionResponseHeader.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <utility>

namespace
{
constexpr unsigned char kResponsePrefix[] = {'R', 'T', 'S', 'P', '/'};
constexpr unsigned kResponsePrefixLength = sizeof(kResponsePrefix);

bool ReplaceString(wchar_t *&field, const wchar_t *text)
{
  FreeAndClear(field);
  field = DuplicateString(text);
  return text == nullptr || field != nullptr;
}

// The bytes of one line as a wide string (null when a copy fails).
wchar_t *WidenLine(const unsigned char *bytes, unsigned count)
{
  // One byte more than the line, because the bytes in the buffer have no terminator.
  CNarrowString narrow(static_cast<char *>(CoTaskMemAlloc(static_cast<size_t>(count) + 1)));
  if (narrow == nullptr)
    return nullptr;
  std::memcpy(narrow.Get(), bytes, count);
  narrow.Get()[count] = '\0';
  return NarrowToWide(narrow);
}
} // namespace

CRtspResponse::CRtspResponse() : sequenceNumber(UINT_MAX), statusCode(UINT_MAX)
{
  this->responseHeaders = new (std::nothrow) CRtspResponseHeaderCollection();
}

CRtspResponse::~CRtspResponse()
{
  FreeAndClear(this->version);
  FreeAndClear(this->statusReason);
  FreeAndClear(this->content);
  FreeAndClear(this->sessionId);
  DeleteAndClear(this->responseHeaders);
  DeleteAndClear(this->pending);
}

const wchar_t *CRtspResponse::GetVersion() const
{
  return this->version;
}

CRtspResponseHeaderCollection *CRtspResponse::GetResponseHeaders() const
{
  return this->responseHeaders;
}

unsigned CRtspResponse::GetSequenceNumber() const
{
  return this->sequenceNumber;
}

unsigned CRtspResponse::GetStatusCode() const
{
  return this->statusCode;
}

const wchar_t *CRtspResponse::GetStatusReason() const
{
  return this->statusReason;
}

const unsigned char *CRtspResponse::GetContent() const
{
  return this->content;
}

unsigned CRtspResponse::GetContentLength() const
{
  return this->contentLength;
}

const wchar_t *CRtspResponse::GetSessionId() const
{
  return this->sessionId;
}

bool CRtspResponse::IsSuccess() const
{
  // Without a status the code is UINT_MAX, so an empty response is no success.
  return this->statusCode < 300;
}

bool CRtspResponse::IsEmpty() const
{
  return this->version == nullptr && this->statusReason == nullptr && this->statusCode == UINT_MAX &&
         this->sequenceNumber == UINT_MAX;
}

void CRtspResponse::Reset()
{
  FreeAndClear(this->version);
  FreeAndClear(this->statusReason);
  FreeAndClear(this->content);
  FreeAndClear(this->sessionId);
  this->contentLength = 0;
  this->statusCode = UINT_MAX;
  this->sequenceNumber = UINT_MAX;
  // The collection itself stays, since ParseResponse refuses to work without one.
  if (this->responseHeaders != nullptr)
    this->responseHeaders->Clear();
}

void CRtspResponse::ClearProgress()
{
  this->progress.seen.Consume(this->progress.seen.OccupiedSize());
  this->progress.lineStart = 0;
  this->progress.scanFrom = 0;
  this->progress.headerBlockComplete = false;
  if (this->pending != nullptr)
    this->pending->Reset();
}

// The bytes are compared, not just counted: offsets and values from one response must not be
// applied to another that happens to be in the same buffer. With 160 bytes looked at, a call with
// 400 goes on only if its first 160 equal the copy.
bool CRtspResponse::CanResume(const unsigned char *buffer, unsigned length) const
{
  const unsigned seen = this->progress.scanFrom;
  return buffer != nullptr && this->pending != nullptr && seen > 0 && length >= seen && this->progress.seen.OccupiedSize() == seen &&
         std::memcmp(buffer, this->progress.seen.GetReadPosition(), seen) == 0;
}

bool CRtspResponse::KeepProgress(const unsigned char *buffer, unsigned length)
{
  const unsigned seen = this->progress.scanFrom;
  const unsigned copied = this->progress.seen.OccupiedSize();
  // scanFrom is still 0 when fewer bytes came than ParseResponse needs to look for lines, such as
  // 4; nothing is kept then and the next call starts over.
  if (seen == 0 || seen > length || copied > seen)
    return false;
  if (this->pending == nullptr)
    this->pending = new (std::nothrow) CRtspResponse();
  if (this->pending == nullptr || this->pending->responseHeaders == nullptr)
    return false;
  // Only the bytes not copied yet: over all the reads of one response, each byte once.
  const unsigned added = seen - copied;
  // With 100 bytes copied and 160 looked at, bytes 100 to 159 are added. CanResume has checked the
  // first 100, or the copy was empty. A short append gives false, and Parse then drops the
  // progress.
  return this->progress.seen.AppendGrowing(buffer + copied, added, 2 * this->progress.seen.GetSize()) == added;
}

// Exchanges pointers and numbers, so it cannot fail and each value keeps one owner. progress and
// pending are left out: they belong to the object being parsed into.
void CRtspResponse::SwapValues(CRtspResponse &other)
{
  std::swap(this->version, other.version);
  std::swap(this->sequenceNumber, other.sequenceNumber);
  std::swap(this->statusCode, other.statusCode);
  std::swap(this->statusReason, other.statusReason);
  std::swap(this->content, other.content);
  std::swap(this->contentLength, other.contentLength);
  std::swap(this->sessionId, other.sessionId);
  std::swap(this->responseHeaders, other.responseHeaders);
}

HRESULT CRtspResponse::Parse(const unsigned char *buffer, unsigned length)
{
  // The object is empty when it resumes, so pending receives the empty values here and gives them
  // back below if still more data is needed.
  if (this->CanResume(buffer, length))
    this->SwapValues(*this->pending);
  else
  {
    this->Reset();
    this->ClearProgress();
  }
  const HRESULT result = this->ParseResponse(buffer, length);
  // A response that is not complete yet leaves nothing behind in the object; what was read is
  // kept aside for the next call.
  if (result == RTSP_RESPONSE_MORE_DATA && this->KeepProgress(buffer, length))
  {
    this->SwapValues(*this->pending);
    return result;
  }
  // Also reached when progress could not be kept: the caller still gets the more-data result, and
  // the next call reads from the first byte.
  this->ClearProgress();
  // A response that is broken or not complete yet leaves nothing behind.
  if (result < 0)
    this->Reset();
  return result;
}

HRESULT CRtspResponse::ParseResponse(const unsigned char *buffer, unsigned length)
{
  if (buffer == nullptr || this->responseHeaders == nullptr)
    return E_POINTER;
  // Up to 5 bytes count as incomplete whatever they hold; the prefix is compared from 6 on.
  if (length <= kResponsePrefixLength)
    return RTSP_RESPONSE_MORE_DATA;
  if (std::memcmp(buffer, kResponsePrefix, kResponsePrefixLength) != 0)
    return 0;

  // Already set when an earlier call read all the headers and only the body was still short.
  if (!this->progress.headerBlockComplete)
  {
    const HRESULT result = this->ParseHeaderBlock(buffer, length);
    if (FAILED(result))
      return result;
    if (!this->progress.headerBlockComplete)
      return RTSP_RESPONSE_MORE_DATA;
  }
  const HRESULT body = this->TakeBody(buffer, length);
  if (FAILED(body))
    return body;

  // One check covers several causes: a missing CSeq header, a status code that is no number, or a
  // status line skipped after a failed copy.
  if (this->version == nullptr || this->statusReason == nullptr || this->sequenceNumber == UINT_MAX ||
      this->statusCode == UINT_MAX)
    return RTSP_RESPONSE_INVALID_DATA;
  // Both bounds together stay far below what a positive result can report.
  return static_cast<HRESULT>(this->progress.lineStart + this->contentLength);
}

HRESULT CRtspResponse::TakeBody(const unsigned char *buffer, unsigned length)
{
  if (this->contentLength == 0)
    return S_OK;
  // Refused as soon as it is announced: waiting for it would hold that much memory first.
  if (this->contentLength > RTSP_RESPONSE_MAXIMUM_BODY)
    return RTSP_RESPONSE_TOO_LARGE;
  const unsigned position = this->progress.lineStart;
  // For a body of 300 bytes starting at offset 120 the buffer has to hold 420. The sum is taken in
  // 64 bits so that it cannot wrap.
  if (static_cast<uint64_t>(position) + this->contentLength > length)
    return RTSP_RESPONSE_MORE_DATA;
  this->content = static_cast<unsigned char *>(CoTaskMemAlloc(static_cast<size_t>(this->contentLength) + 1));
  if (this->content == nullptr)
    return E_OUTOFMEMORY;
  std::memcpy(this->content, buffer + position, this->contentLength);
  this->content[this->contentLength] = 0;
  return S_OK;
}

// Works through whole lines and records each in progress, so a later call neither parses nor adds
// a line twice. S_OK has two meanings here: the block has ended if headerBlockComplete is set,
// otherwise more bytes are needed.
HRESULT CRtspResponse::ParseHeaderBlock(const unsigned char *buffer, unsigned length)
{
  std::unique_ptr<CRtspResponseHeaderFactory> factory(new (std::nothrow) CRtspResponseHeaderFactory());
  if (factory == nullptr)
    return E_OUTOFMEMORY;

  CProgress &state = this->progress;
  while (state.lineStart < length)
  {
    // The bytes from the line's start to scanFrom were looked at before: no line end among them.
    const unsigned from = (state.scanFrom > state.lineStart) ? state.scanFrom : state.lineStart;
    unsigned end = 0;
    unsigned next = 0;
    // end is where the line's text stops and next where the following line starts: "RTSP/1.0 200
    // OK" CR LF at offset 0 gives 15 and 17.
    if (!FindHeaderLineEnd(buffer, length, from, end, next))
    {
      // A CR as the last byte is looked at again: the byte after it decides its line end.
      state.scanFrom = (buffer[length - 1] == '\r') ? length - 1 : length;
      if (state.scanFrom < state.lineStart)
        state.scanFrom = state.lineStart;
      break;
    }
    // Lines beyond the bound are not read at all.
    if (next > RTSP_RESPONSE_MAXIMUM_HEADER_BLOCK)
      return RTSP_RESPONSE_TOO_LARGE;
    if (end == state.lineStart)
    {
      // next is now the first body byte; TakeBody and the byte count in ParseResponse take it from
      // lineStart.
      state.lineStart = state.scanFrom = next;
      state.headerBlockComplete = true;
      return S_OK;
    }
    const HRESULT result = this->ParseLine(factory.get(), buffer + state.lineStart, end - state.lineStart, state.lineStart == 0);
    if (FAILED(result))
      return result;
    state.lineStart = state.scanFrom = next;
  }
  // Not ended yet: the block will be longer than the bytes so far.
  return (length >= RTSP_RESPONSE_MAXIMUM_HEADER_BLOCK) ? RTSP_RESPONSE_TOO_LARGE : S_OK;
}

HRESULT CRtspResponse::ParseLine(CRtspResponseHeaderFactory *factory, const unsigned char *bytes, unsigned count,
                                 bool statusLine)
{
  CWideString line(WidenLine(bytes, count));
  // A line that cannot be copied is skipped, like one the factory refuses.
  if (line == nullptr)
    return S_OK;

  std::unique_ptr<CRtspResponseHeader> header;
  if (statusLine)
  {
    // The first line is the status line whatever it holds (its reason phrase may contain a
    // colon); it is kept as a header with an empty name and the whole line as value.
    header.reset(new (std::nothrow) CRtspResponseHeader());
    if (header == nullptr || !header->SetName(L"") || !header->SetValue(line))
      return S_OK;
    if (!this->ParseStatusLine(line))
      return RTSP_RESPONSE_INVALID_DATA;
  }
  else
  {
    header.reset(factory->CreateResponseHeader(line, count));
    if (header == nullptr)
      return S_OK;
    // Taken before the header is added, so the values count even if Add fails.
    const HRESULT taken = this->TakeTypedValues(header.get());
    if (FAILED(taken))
      return taken;
  }
  if (this->responseHeaders->Add(header.get()))
    header.release();
  return S_OK;
}

// Splits at the first two spaces: "RTSP/1.0 200 OK" gives version "1.0", code 200 and reason "OK".
// Without a first space it gives false, and ParseLine reports the response as malformed.
bool CRtspResponse::ParseStatusLine(const wchar_t *line)
{
  // Counted again in wide characters, because ParseResponse compared bytes and the pointer must
  // not pass the end of the converted text.
  if (std::wcslen(line) < kResponsePrefixLength)
    return false;
  const wchar_t *versionStart = line + kResponsePrefixLength;
  const wchar_t *firstSpace = std::wcschr(versionStart, L' ');
  if (firstSpace == nullptr)
    return false;

  const unsigned versionLength = static_cast<unsigned>(firstSpace - versionStart);
  this->version = CopyRange(versionStart, 0, versionLength);
  // As unsigned, -1 becomes UINT_MAX, the mark for no status code, which ParseResponse refuses.
  this->statusCode = static_cast<unsigned>(ParseDecimal(firstSpace + 1, -1));
  // The reason phrase is only for people: servers that send none, or an empty one, still answer.
  const wchar_t *secondSpace = std::wcschr(firstSpace + 1, L' ');
  this->statusReason = DuplicateString((secondSpace == nullptr) ? L"" : secondSpace + 1);
  return true;
}

HRESULT CRtspResponse::TakeTypedValues(const CRtspResponseHeader *header)
{
  // With repeated headers the last one wins.
  if (const auto *sequence = dynamic_cast<const CRtspSequenceResponseHeader *>(header);
      sequence != nullptr && header->IsResponseHeaderType(L"CSeq"))
    this->sequenceNumber = sequence->GetSequenceNumber();
  else if (const auto *length = dynamic_cast<const CRtspContentLengthResponseHeader *>(header);
           length != nullptr && header->IsResponseHeaderType(L"Content-Length"))
    this->contentLength = length->GetContentLength();
  else if (const auto *session = dynamic_cast<const CRtspSessionResponseHeader *>(header);
           session != nullptr && header->IsResponseHeaderType(L"Session"))
  {
    const wchar_t *identifier = session->GetSessionId();
    // An identifier of 1024 characters still passes; one of 1025 ends the parse.
    if (identifier != nullptr && std::wcslen(identifier) > RTSP_RESPONSE_MAXIMUM_SESSION_ID)
      return RTSP_RESPONSE_TOO_LARGE;
    ReplaceString(this->sessionId, identifier);
  }
  return S_OK;
}

CRtspResponse *CRtspResponse::Clone() const
{
  return FinishClone(this, this->CreateResponse());
}

// progress and pending are not copied: a clone taken while more data is awaited is empty and
// parses from the first byte.
bool CRtspResponse::CloneInternal(CRtspResponse *target) const
{
  if (target == nullptr || target->responseHeaders == nullptr)
    return false;
  bool copied = ReplaceString(target->version, this->version);
  copied = ReplaceString(target->statusReason, this->statusReason) && copied;
  copied = ReplaceString(target->sessionId, this->sessionId) && copied;
  target->sequenceNumber = this->sequenceNumber;
  target->statusCode = this->statusCode;

  FreeAndClear(target->content);
  target->contentLength = this->contentLength;
  if (this->content != nullptr)
  {
    target->content = static_cast<unsigned char *>(CoTaskMemAlloc(static_cast<size_t>(this->contentLength) + 1));
    if (target->content == nullptr)
      return false;
    std::memcpy(target->content, this->content, static_cast<size_t>(this->contentLength) + 1);
  }
  target->responseHeaders->Clear();
  return target->responseHeaders->AppendCopies(this->responseHeaders) && copied;
}

CRtspResponse *CRtspResponse::CreateResponse() const
{
  return new (std::nothrow) CRtspResponse();
}
