#pragma once

// "Transport" of a SETUP response: the transport the server chose, read into the same fields the
// request side writes from.

#include "rtsp/RtspResponseHeader.h"
#include "rtsp/RtspTransportFields.h"

class CRtspTransportResponseHeader : public CRtspResponseHeader
{
public:
  CRtspTransportResponseHeader() = default;

  using CHttpHeader::Parse;
  // Reads "protocol/profile[/lower transport];parameters"; refuses a value without parameters,
  // an empty profile or lower transport, a valued parameter without "=" and an ssrc that is not
  // eight hexadecimal digits.
  bool Parse(const wchar_t *line, unsigned length) override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slots 16-31
  virtual const wchar_t *GetTransportProtocol() const;
  virtual const wchar_t *GetProfile() const;
  virtual const wchar_t *GetLowerTransport() const;
  virtual const wchar_t *GetDestination() const;
  virtual unsigned GetMinInterleavedChannel() const;
  virtual unsigned GetMaxInterleavedChannel() const;
  virtual unsigned GetTimeToLive() const;
  virtual unsigned GetLayers() const;
  virtual unsigned GetMinPort() const;
  virtual unsigned GetMaxPort() const;
  virtual unsigned GetMinClientPort() const;
  virtual unsigned GetMaxClientPort() const;
  virtual unsigned GetMinServerPort() const;
  virtual unsigned GetMaxServerPort() const;
  virtual const wchar_t *GetMode() const;
  virtual unsigned GetSynchronizationSourceIdentifier() const;

  // slots 32-45
  virtual bool IsUnicast() const;
  virtual bool IsMulticast() const;
  virtual bool IsInterleaved() const;
  virtual bool IsTransportProtocolRtp() const;
  virtual bool IsProfileAvp() const;
  virtual bool IsLowerTransportTcp() const;
  virtual bool IsLowerTransportUdp() const;
  virtual bool IsAppend() const;
  virtual bool IsTimeToLive() const;
  virtual bool IsLayers() const;
  virtual bool IsPort() const;
  virtual bool IsClientPort() const;
  virtual bool IsServerPort() const;
  virtual bool IsSynchronizationSourceIdentifier() const;
  // slot 46
  virtual bool IsSetFlags(unsigned mask) const;

protected:
  CRtspTransportFields transport;

private:
  bool ParseProtocolTexts(unsigned parametersStart);
  bool ParseParameter(const wchar_t *parameter, unsigned length);
};
