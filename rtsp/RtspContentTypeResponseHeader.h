#pragma once

// "Content-Type": the media type of the body.

#include "rtsp/RtspTextValueResponseHeader.h"

class CRtspContentTypeResponseHeader : public CRtspTextValueResponseHeader
{
public:
  CRtspContentTypeResponseHeader() = default;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetContentType() const;
};
