#pragma once

// "Accept": the media types the client takes in a response body. The one the system sends asks
// for a session description.

#include "rtsp/RtspRequestHeader.h"

class CRtspAcceptRequestHeader : public CRtspRequestHeader
{
public:
  CRtspAcceptRequestHeader() = default;

  // slot 15: the value.
  virtual const wchar_t *GetMediaType();
  // slot 16: stores a copy as the held value.
  virtual bool SetMediaType(const wchar_t *mediaType);
};

class CRtspAcceptApplicationSdpRequestHeader : public CRtspAcceptRequestHeader
{
public:
  CRtspAcceptApplicationSdpRequestHeader() = default;

  const wchar_t *GetName() const override;
  // Always "application/sdp", whatever text was stored.
  const wchar_t *GetValue() override;
  CHttpHeader *CreateHeader() const override;
};
