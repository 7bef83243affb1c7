#pragma once

// "Content-Base": the base URI that relative URIs of the body resolve against.

#include "rtsp/RtspTextValueResponseHeader.h"

class CRtspContentBaseResponseHeader : public CRtspTextValueResponseHeader
{
public:
  CRtspContentBaseResponseHeader() = default;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetUri() const;
};
