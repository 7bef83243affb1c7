#pragma once

// "Location": where a redirected resource now is.

#include "rtsp/RtspResponseHeader.h"

class CRtspLocationResponseHeader : public CRtspResponseHeader
{
public:
  CRtspLocationResponseHeader() = default;
  ~CRtspLocationResponseHeader() override;

  using CHttpHeader::Parse;
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetUri() const;

protected:
  wchar_t *uri = nullptr;
};
