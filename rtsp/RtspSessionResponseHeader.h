#pragma once

// "Session": the identifier of the session the server set up, and the time in seconds after
// which the server drops it when it hears nothing ("timeout" parameter, 60 when not given).

#include "rtsp/RtspResponseHeader.h"

constexpr unsigned RTSP_SESSION_DEFAULT_TIMEOUT = 60;

class CRtspSessionResponseHeader : public CRtspResponseHeader
{
public:
  CRtspSessionResponseHeader() = default;
  ~CRtspSessionResponseHeader() override;

  using CHttpHeader::Parse;
  // Refuses a "timeout" parameter without "=".
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slot 16
  virtual const wchar_t *GetSessionId() const;
  // slot 17: seconds.
  virtual unsigned GetTimeout() const;

protected:
  wchar_t *sessionId = nullptr;
  unsigned timeout = RTSP_SESSION_DEFAULT_TIMEOUT;

private:
  bool ParseParameters(const wchar_t *parameters);
};
