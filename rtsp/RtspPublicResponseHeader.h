#pragma once

// "Public": the methods the server supports (the answer to OPTIONS).

#include "rtsp/RtspMethodListResponseHeader.h"

class CRtspPublicResponseHeader : public CRtspMethodListResponseHeader
{
public:
  CRtspPublicResponseHeader() = default;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  CHttpHeader *CreateHeader() const override;
};
