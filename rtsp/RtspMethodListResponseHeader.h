#pragma once

// A header whose value lists RTSP methods ("Public", "Allow"): the list is read into method flags.
// The two headers differ only in their name.

#include "rtsp/RtspMethodFlags.h"
#include "rtsp/RtspResponseHeader.h"

class CRtspMethodListResponseHeader : public CRtspResponseHeader
{
public:
  bool CloneInternal(CHttpHeader *target) const override;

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
  CRtspMethodListResponseHeader() = default;
  // Any value is accepted; an empty one lists no method.
  bool ParseMethodList(const wchar_t *line, unsigned length, const wchar_t *name);

  unsigned flags = 0;
};
