#pragma once

// "Content-Type": the media type of the body.

#include "rtsp/RtspResponseHeader.h"

class CRtspContentTypeResponseHeader : public CRtspResponseHeader
{
public:
  CRtspContentTypeResponseHeader() = default;
  ~CRtspContentTypeResponseHeader() override;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetContentType() const;

protected:
  wchar_t *contentType = nullptr;
};
