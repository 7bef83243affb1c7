#pragma once

// The base of the five requests the client sends: request URI, protocol version, typed headers
// and the time the caller allows for the response. The wire text is built on demand from the
// current fields.

#include "rtsp/RtspRequestHeader.h"

class CRtspRequest
{
public:
  // A new request holds the "Cseq" header (number not yet set).
  CRtspRequest();
  CRtspRequest(const CRtspRequest &) = delete;
  CRtspRequest &operator=(const CRtspRequest &) = delete;

  // slot 0
  virtual ~CRtspRequest();

  // slot 1
  virtual const wchar_t *GetUri() const;
  // slot 2: "1.0" when no version is held.
  virtual const wchar_t *GetVersion() const;
  // slot 3: the request text rebuilt from the current fields; null if it cannot be built.
  virtual const wchar_t *GetRequest();
  // slot 4
  virtual const wchar_t *GetMethod() const = 0;
  // slot 5
  virtual CRtspRequestHeaderCollection *GetRequestHeaders() const;
  // slot 6: UINT_MAX without a "Cseq" header.
  virtual unsigned GetSequenceNumber() const;
  // slot 7
  virtual const wchar_t *GetSessionId() const;
  // slot 8: milliseconds the caller allows for the response.
  virtual unsigned GetTimeout() const;

  // slot 9
  virtual bool SetUri(const wchar_t *uri);
  // slot 10
  virtual bool SetVersion(const wchar_t *version);
  // slot 11: sets the number of the "Cseq" header when the request has one.
  virtual void SetSequenceNumber(unsigned sequenceNumber);
  // slot 12
  virtual void SetTimeout(unsigned timeout);
  // slot 13: adds, changes or (for null) removes the "Session" header.
  virtual bool SetSessionId(const wchar_t *sessionId);

  // slot 14: a deep copy of the same class, or null.
  virtual CRtspRequest *Clone() const;
  // slot 15: builds the request text into the request-text field.
  virtual bool FormatRequest();
  // slot 16: gives the target copies of the URI, version, request text, timeout and headers.
  virtual bool CloneInternal(CRtspRequest *target) const;
  // slot 17: a new request of the same class without any header.
  virtual CRtspRequest *CreateRequest() const;

protected:
  // The constructor CreateRequest uses: the headers are copied in by CloneInternal.
  explicit CRtspRequest(bool addSequenceHeader);
  // Adds a default header; one that cannot be added is destroyed and left out.
  void AddDefaultHeader(CRtspRequestHeader *header);

  wchar_t *uri = nullptr;
  wchar_t *version = nullptr;
  wchar_t *requestText = nullptr;
  unsigned timeout = 0;
  CRtspRequestHeaderCollection *requestHeaders = nullptr;
};
