#pragma once

// "Location": where a redirected resource now is.

#include "rtsp/RtspTextValueResponseHeader.h"

class CRtspLocationResponseHeader : public CRtspTextValueResponseHeader
{
public:
  CRtspLocationResponseHeader() = default;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetUri() const;
};
