#pragma once

// A response read from the bytes received on the RTSP connection: status line, typed headers and
// the body the Content-Length header announces.

#include "rtsp/RtspResponseHeader.h"

#include "platform/Types.h"

class CRtspResponseHeaderFactory;

// Parse results besides the consumed byte count: the response is not complete yet, or the bytes
// are not a well-formed response.
constexpr HRESULT RTSP_RESPONSE_MORE_DATA = HRESULT_FROM_WIN32(ERROR_MORE_DATA);
constexpr HRESULT RTSP_RESPONSE_INVALID_DATA = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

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
  // RTSP_RESPONSE_INVALID_DATA when it is malformed, E_OUTOFMEMORY or E_POINTER. Nothing outside
  // buffer[0, length) is read, and each call starts from nothing.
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
  void Reset();
  HRESULT ParseResponse(const unsigned char *buffer, unsigned length);
  HRESULT ParseHeaderBlock(const unsigned char *buffer, unsigned length, unsigned &position, bool &complete);
  HRESULT ParseLine(CRtspResponseHeaderFactory *factory, const unsigned char *bytes, unsigned count, bool statusLine);
  bool ParseStatusLine(const wchar_t *line);
  void TakeTypedValues(const CRtspResponseHeader *header);
};
