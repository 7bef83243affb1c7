#pragma once

// "Server": the server's own description of its software.

#include "rtsp/RtspResponseHeader.h"

class CRtspServerResponseHeader : public CRtspResponseHeader
{
public:
  CRtspServerResponseHeader() = default;
  ~CRtspServerResponseHeader() override;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetServer() const;

protected:
  wchar_t *server = nullptr;
};
