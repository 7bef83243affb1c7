#pragma once

// "Content-Base": the base URI that relative URIs of the body resolve against.

#include "rtsp/RtspResponseHeader.h"

class CRtspContentBaseResponseHeader : public CRtspResponseHeader
{
public:
  CRtspContentBaseResponseHeader() = default;
  ~CRtspContentBaseResponseHeader() override;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetUri() const;

protected:
  wchar_t *uri = nullptr;
};
