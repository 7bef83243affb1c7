#pragma once

// "Allow": the methods the resource allows (sent with a 405 refusal).

#include "rtsp/RtspMethodFlags.h"
#include "rtsp/RtspResponseHeader.h"

class CRtspAllowResponseHeader : public CRtspResponseHeader
{
public:
  CRtspAllowResponseHeader() = default;

  using CHttpHeader::Parse;
  // Any value is accepted; an empty one lists no method.
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slots 16-26
  virtual bool IsDefinedDescribeMethod() const;
  virtual bool IsDefinedAnnounceMethod() const;
  virtual bool IsDefinedGetParameterMethod() const;
  virtual bool IsDefinedOptionsMethod() const;
  virtual bool IsDefinedPauseMethod() const;
  virtual bool IsDefinedPlayMethod() const;
  virtual bool IsDefinedRecordMethod() const;
  virtual bool IsDefinedRedirectMethod() const;
  virtual bool IsDefinedSetupMethod() const;
  virtual bool IsDefinedSetParameterMethod() const;
  virtual bool IsDefinedTeardownMethod() const;
  // slot 27: every method of the mask is listed.
  virtual bool IsSetFlags(unsigned mask) const;

protected:
  unsigned flags = 0;
};
