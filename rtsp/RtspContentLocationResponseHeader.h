#pragma once

// "Content-Location": the URI of the body's resource, a base for relative URIs.

#include "rtsp/RtspTextValueResponseHeader.h"

class CRtspContentLocationResponseHeader : public CRtspTextValueResponseHeader
{
public:
  CRtspContentLocationResponseHeader() = default;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetUri() const;
};
