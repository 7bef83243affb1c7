#pragma once

// "Server": the server's own description of its software.

#include "rtsp/RtspTextValueResponseHeader.h"

class CRtspServerResponseHeader : public CRtspTextValueResponseHeader
{
public:
  CRtspServerResponseHeader() = default;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetServer() const;
};
