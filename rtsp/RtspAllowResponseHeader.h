#pragma once

// "Allow": the methods the resource allows (sent with a 405 refusal).

#include "rtsp/RtspMethodListResponseHeader.h"

class CRtspAllowResponseHeader : public CRtspMethodListResponseHeader
{
public:
  CRtspAllowResponseHeader() = default;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  CHttpHeader *CreateHeader() const override;
};
