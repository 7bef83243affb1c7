#pragma once

// A request the server sends on the RTSP connection (a camera's OPTIONS or GET_PARAMETER ping, an
// ANNOUNCE): recognised in the received bytes and answered at once, so that it neither breaks the
// stream nor goes unanswered. Only what the answer needs is read: the method, the CSeq and the
// Session header; a body is skipped.

#include "common/LinearBuffer.h"
#include "platform/Types.h"

// The parse result besides the request's length: the bytes may still become a request, which is
// not complete yet.
constexpr HRESULT RTSP_SERVER_REQUEST_MORE_DATA = HRESULT_FROM_WIN32(ERROR_MORE_DATA);

// The longest request line and head taken for a request; longer text is not one.
constexpr unsigned RTSP_SERVER_REQUEST_MAXIMUM_LINE = 8192;
constexpr unsigned RTSP_SERVER_REQUEST_MAXIMUM_HEAD = 65536;
// The largest body a request may carry.
constexpr unsigned RTSP_SERVER_REQUEST_MAXIMUM_BODY = 1048576;

// Pieces of the received bytes; nothing is copied.
struct CRtspServerRequest
{
  unsigned length = 0; // the whole request: request line, headers, empty line and body
  const unsigned char *method = nullptr;
  unsigned methodLength = 0;
  const unsigned char *sequenceNumber = nullptr; // the CSeq value, null when there is none
  unsigned sequenceNumberLength = 0;
  const unsigned char *session = nullptr; // the Session value, null when there is none
  unsigned sessionLength = 0;
};

// Reads a request from the start of the bytes. The result is its length in bytes, 0 when the
// bytes do not begin with a request line ("METHOD URI RTSP/1.0"), or RTSP_SERVER_REQUEST_MORE_DATA when
// they may still become one (the request is not complete yet).
HRESULT ParseRtspServerRequest(const unsigned char *data, unsigned length, CRtspServerRequest &request);

// Whether the lines after the first one, as far as they have arrived, are header lines: text that
// may still become an RTSP message, not noise that only looks like its start.
bool IsRtspHeadPlausible(const unsigned char *data, unsigned length);

// Whether the bytes begin with what may be a request line (complete or not).
bool IsRtspServerRequestStart(const unsigned char *data, unsigned length);

// The status the client answers the method with: 200 for OPTIONS, GET_PARAMETER and
// SET_PARAMETER, 501 for anything else.
unsigned GetRtspServerRequestStatus(const CRtspServerRequest &request);

// Appends the answer: the status line, the request's CSeq and, when it had one, its Session
// header. False when the buffer cannot take all of it (then nothing is appended).
bool AppendRtspServerRequestAnswer(const CRtspServerRequest &request, CLinearBuffer &output);
