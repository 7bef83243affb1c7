#pragma once

// A response read from the bytes received on the RTSP connection: status line, typed headers and
// the body the Content-Length header announces.

#include "rtsp/RtspResponseHeader.h"

#include "common/LinearBuffer.h"
#include "platform/Types.h"

class CRtspResponseHeaderFactory;

// Parse results besides the consumed byte count: the response is not complete yet, the bytes are
// not a well-formed response, or the answer is larger than a response may be.
constexpr HRESULT RTSP_RESPONSE_MORE_DATA = HRESULT_FROM_WIN32(ERROR_MORE_DATA);
constexpr HRESULT RTSP_RESPONSE_INVALID_DATA = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
constexpr HRESULT RTSP_RESPONSE_TOO_LARGE = HRESULT_FROM_WIN32(ERROR_MESSAGE_EXCEEDS_MAX_SIZE);

// The largest response: its header block (status line, header lines and the empty line) and its
// body. A server's answer never needs more; a larger one is refused as soon as it shows, so that
// it costs no more memory than these bounds.
constexpr unsigned RTSP_RESPONSE_MAXIMUM_HEADER_BLOCK = 65536;
constexpr unsigned RTSP_RESPONSE_MAXIMUM_BODY = 1048576;
// The longest Session identifier an answer may give: the client sends it back in every request of
// the session.
constexpr unsigned RTSP_RESPONSE_MAXIMUM_SESSION_ID = 1024;

class CRtspResponse
{
public:
  CRtspResponse();
  CRtspResponse(const CRtspResponse &) = delete;
  CRtspResponse &operator=(const CRtspResponse &) = delete;

  // slot 0
  virtual ~CRtspResponse();

  // slot 1: the text between "RTSP/" and the first space of the status line.
  virtual const wchar_t *GetVersion() const;
  // slot 2
  virtual CRtspResponseHeaderCollection *GetResponseHeaders() const;
  // slot 3: UINT_MAX when none.
  virtual unsigned GetSequenceNumber() const;
  // slot 4: UINT_MAX when none.
  virtual unsigned GetStatusCode() const;
  // slot 5
  virtual const wchar_t *GetStatusReason() const;
  // slot 6: exactly GetContentLength() bytes (followed by one zero byte that is not part of them,
  // so that a reader treating the body as text cannot run past it); null without body.
  virtual const unsigned char *GetContent() const;
  // slot 7
  virtual unsigned GetContentLength() const;
  // slot 8
  virtual const wchar_t *GetSessionId() const;
  // slot 9: 1xx and 2xx.
  virtual bool IsSuccess() const;
  // slot 10: nothing was read.
  virtual bool IsEmpty() const;
  // slot 11: reads a response from the start of the buffer. The result is the number of bytes the
  // response takes (status line, headers, empty line and body), 0 when the bytes do not begin
  // with "RTSP/", RTSP_RESPONSE_MORE_DATA when the response is not complete yet,
  // RTSP_RESPONSE_INVALID_DATA when it is malformed, RTSP_RESPONSE_TOO_LARGE when its header
  // block, its announced body or its Session identifier is above its bound, E_OUTOFMEMORY or E_POINTER. Nothing outside
  // buffer[0, length) is read, and the result depends on those bytes only. After a more-data
  // result the object keeps how far it got (not visible: it holds nothing then), and a call with
  // the same bytes and more behind them goes on from there, so a response arriving in many reads
  // is scanned once.
  virtual HRESULT Parse(const unsigned char *buffer, unsigned length);
  // slot 12: a deep copy, or null.
  virtual CRtspResponse *Clone() const;
  // slot 13
  virtual bool CloneInternal(CRtspResponse *target) const;
  // slot 14
  virtual CRtspResponse *CreateResponse() const;

protected:
  wchar_t *version = nullptr;
  unsigned sequenceNumber;
  unsigned statusCode;
  wchar_t *statusReason = nullptr;
  unsigned char *content = nullptr;
  unsigned contentLength = 0;
  wchar_t *sessionId = nullptr;
  CRtspResponseHeaderCollection *responseHeaders = nullptr;

private:
  // How far a parse that wants more data got: the lines before `lineStart` are read, and the bytes
  // from there to `scanFrom` hold no line end. `seen` is a copy of the bytes before `scanFrom`: a
  // later call goes on from there only when its buffer begins with exactly those bytes.
  struct CProgress
  {
    CLinearBuffer seen;
    unsigned lineStart = 0;
    unsigned scanFrom = 0;
    bool headerBlockComplete = false;
  };

  void Reset();
  void ClearProgress();
  bool CanResume(const unsigned char *buffer, unsigned length) const;
  bool KeepProgress(const unsigned char *buffer, unsigned length);
  void SwapValues(CRtspResponse &other);
  HRESULT ParseResponse(const unsigned char *buffer, unsigned length);
  HRESULT ParseHeaderBlock(const unsigned char *buffer, unsigned length);
  HRESULT TakeBody(const unsigned char *buffer, unsigned length);
  HRESULT ParseLine(CRtspResponseHeaderFactory *factory, const unsigned char *bytes, unsigned count, bool statusLine);
  bool ParseStatusLine(const wchar_t *line);
  HRESULT TakeTypedValues(const CRtspResponseHeader *header);

  CProgress progress;
  // The values read so far by a parse that wants more data, kept aside so that the object itself
  // holds nothing meanwhile; made on first need.
  CRtspResponse *pending = nullptr;
};
