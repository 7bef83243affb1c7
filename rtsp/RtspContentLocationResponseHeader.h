#pragma once

// "Content-Location": the URI of the body's resource, a base for relative URIs.

#include "rtsp/RtspResponseHeader.h"

class CRtspContentLocationResponseHeader : public CRtspResponseHeader
{
public:
  CRtspContentLocationResponseHeader() = default;
  ~CRtspContentLocationResponseHeader() override;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetUri() const;

protected:
  wchar_t *uri = nullptr;
};
