#pragma once

// The state of one RTSP session: the DESCRIBE results (description text and parsed tree,
// Content-Base, Content-Location), the set-up tracks, and the mailbox through which the caller
// thread and the worker thread exchange one request and its response. Nothing here locks: the
// engine's mutex guards the mailbox, the received bytes and every track buffer.

#include "curl/DownloadResponse.h"
#include "curl/HttpHeader.h"
#include "rtsp/RtspRequest.h"
#include "rtsp/RtspResponse.h"
#include "sdp/SessionDescription.h"
#include "session/RtspTrack.h"

class CRtspDownloadResponse : public CDownloadResponse
{
public:
  CRtspDownloadResponse();
  ~CRtspDownloadResponse() override;

  // slot 6: a new CRtspDownloadResponse filled by slot 25, null on failure.
  CDownloadResponse *Clone() const override;
  // slot 7
  bool CloneInternal(CDownloadResponse *target) const override;

  // slots 8-15
  virtual CSessionDescription *GetSessionDescription() const;
  virtual const wchar_t *GetSessionDescriptionText() const;
  virtual const wchar_t *GetContentBase() const;
  virtual const wchar_t *GetContentLocation() const;
  virtual CHttpHeaderCollection *GetResponseHeaders() const;
  virtual CRtspTrackCollection *GetRtspTracks() const;
  virtual CRtspRequest *GetRtspRequest() const;
  virtual CRtspResponse *GetRtspResponse() const;
  // slots 16-18: store copies; false only when a present text cannot be copied.
  virtual bool SetSessionDescriptionText(const wchar_t *text);
  virtual bool SetContentBase(const wchar_t *uri);
  virtual bool SetContentLocation(const wchar_t *uri);
  // slots 19-20: store a clone (null for a null argument or a failed clone) and answer it.
  virtual CRtspRequest *SetRtspRequest(const CRtspRequest *request);
  virtual CRtspResponse *SetRtspResponse(const CRtspResponse *response);
  // slots 21-23
  virtual void ClearRtspRequest();
  virtual void ClearRtspResponse();
  virtual void ClearRtspRequestAndResponse();
  // slot 24: parses the held text into a new tree; false (and no tree) without text or on failure.
  virtual bool ParseSessionDescription();
  // slot 25: codes, bytes, texts, a re-parsed tree and the tracks; not the mailbox.
  virtual bool CloneInternal(CRtspDownloadResponse *target) const;

protected:
  wchar_t *sessionDescriptionText = nullptr;
  CSessionDescription *sessionDescription = nullptr;
  wchar_t *contentBase = nullptr;
  wchar_t *contentLocation = nullptr;
  CHttpHeaderCollection *responseHeaders = nullptr;
  CRtspTrackCollection *rtspTracks = nullptr;
  CRtspRequest *rtspRequest = nullptr;
  CRtspResponse *rtspResponse = nullptr;
};
