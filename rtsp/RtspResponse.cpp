#include "rtsp/RtspResponse.h"

#include "common/Clone.h"
#include "rtsp/RtspContentLengthResponseHeader.h"
#include "rtsp/RtspResponseHeaderFactory.h"
#include "rtsp/RtspSequenceResponseHeader.h"
#include "rtsp/RtspSessionResponseHeader.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

namespace
{
constexpr unsigned char kResponsePrefix[] = {'R', 'T', 'S', 'P', '/'};
constexpr unsigned kResponsePrefixLength = sizeof(kResponsePrefix);

bool IsLineEndByte(unsigned char c)
{
  return c == '\r' || c == '\n';
}

bool ReplaceString(wchar_t *&field, const wchar_t *text)
{
  FreeAndClear(field);
  field = DuplicateString(text);
  return text == nullptr || field != nullptr;
}

// The bytes of one line as a wide string (null when a copy fails).
wchar_t *WidenLine(const unsigned char *bytes, unsigned count)
{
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
  if (this->responseHeaders != nullptr)
    this->responseHeaders->Clear();
}

HRESULT CRtspResponse::Parse(const unsigned char *buffer, unsigned length)
{
  this->Reset();
  const HRESULT result = this->ParseResponse(buffer, length);
  // A response that is broken or not complete yet leaves nothing behind.
  if (result < 0)
    this->Reset();
  return result;
}

HRESULT CRtspResponse::ParseResponse(const unsigned char *buffer, unsigned length)
{
  if (buffer == nullptr || this->responseHeaders == nullptr)
    return E_POINTER;
  if (length <= kResponsePrefixLength)
    return RTSP_RESPONSE_MORE_DATA;
  if (std::memcmp(buffer, kResponsePrefix, kResponsePrefixLength) != 0)
    return 0;

  unsigned position = 0;
  bool complete = false;
  const HRESULT result = this->ParseHeaderBlock(buffer, length, position, complete);
  if (FAILED(result))
    return result;
  if (!complete)
    return RTSP_RESPONSE_MORE_DATA;

  // The body is taken only once all of it is here, so its size never runs ahead of the bytes
  // received: a huge Content-Length only means waiting.
  if (this->contentLength > 0)
  {
    if (static_cast<uint64_t>(position) + this->contentLength > length)
      return RTSP_RESPONSE_MORE_DATA;
    this->content = static_cast<unsigned char *>(CoTaskMemAlloc(static_cast<size_t>(this->contentLength) + 1));
    if (this->content == nullptr)
      return E_OUTOFMEMORY;
    std::memcpy(this->content, buffer + position, this->contentLength);
    this->content[this->contentLength] = 0;
    position += this->contentLength;
  }

  if (this->version == nullptr || this->statusReason == nullptr || this->sequenceNumber == UINT_MAX ||
      this->statusCode == UINT_MAX)
    return RTSP_RESPONSE_INVALID_DATA;
  // A positive result is the byte count; one that does not fit cannot be reported.
  if (position > static_cast<unsigned>(INT_MAX))
    return RTSP_RESPONSE_INVALID_DATA;
  return static_cast<HRESULT>(position);
}

HRESULT CRtspResponse::ParseHeaderBlock(const unsigned char *buffer, unsigned length, unsigned &position,
                                        bool &complete)
{
  std::unique_ptr<CRtspResponseHeaderFactory> factory(new (std::nothrow) CRtspResponseHeaderFactory());
  if (factory == nullptr)
    return E_OUTOFMEMORY;

  while (position < length)
  {
    unsigned end = position;
    while (end < length && !IsLineEndByte(buffer[end]))
      end++;
    if (end == length)
      return S_OK;
    // CR LF and LF CR are one line end; CR CR and LF LF are two.
    const bool pair = (end + 1 < length) && buffer[end + 1] != buffer[end] && IsLineEndByte(buffer[end + 1]);
    const unsigned next = end + (pair ? 2 : 1);

    if (end == position)
    {
      // A CR that is the last byte received may be the first half of CR LF: ending the header
      // block there would leave the LF to be read as the first byte of the body.
      if (!pair && buffer[end] == '\r' && next == length)
        return S_OK;
      complete = true;
      position = next;
      return S_OK;
    }

    const HRESULT result = this->ParseLine(factory.get(), buffer + position, end - position, position == 0);
    if (FAILED(result))
      return result;
    position = next;
  }
  return S_OK;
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
    this->TakeTypedValues(header.get());
  }
  if (this->responseHeaders->Add(header.get()))
    header.release();
  return S_OK;
}

bool CRtspResponse::ParseStatusLine(const wchar_t *line)
{
  if (std::wcslen(line) < kResponsePrefixLength)
    return false;
  const wchar_t *versionStart = line + kResponsePrefixLength;
  const wchar_t *firstSpace = std::wcschr(versionStart, L' ');
  if (firstSpace == nullptr)
    return false;
  const wchar_t *secondSpace = std::wcschr(firstSpace + 1, L' ');
  if (secondSpace == nullptr)
    return false;

  const unsigned versionLength = static_cast<unsigned>(firstSpace - versionStart);
  this->version = CopyRange(versionStart, 0, versionLength);
  this->statusCode = static_cast<unsigned>(ParseDecimal(firstSpace + 1, -1));
  // An empty reason stays none, which makes the response invalid.
  if (secondSpace[1] != L'\0')
    this->statusReason = DuplicateString(secondSpace + 1);
  return true;
}

void CRtspResponse::TakeTypedValues(const CRtspResponseHeader *header)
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
    ReplaceString(this->sessionId, session->GetSessionId());
}

CRtspResponse *CRtspResponse::Clone() const
{
  return FinishClone(this, this->CreateResponse());
}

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
