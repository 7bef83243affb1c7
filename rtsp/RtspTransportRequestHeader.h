#pragma once

// "Transport" of a SETUP request: the transport the client proposes, written from typed fields.
// Only the parts whose flag is set (and the destination and mode texts when present) are written.

#include "rtsp/RtspRequestHeader.h"
#include "rtsp/RtspTransportFields.h"

class CRtspTransportRequestHeader : public CRtspRequestHeader
{
public:
  CRtspTransportRequestHeader() = default;

  const wchar_t *GetName() const override;
  // "protocol/profile[/lower transport]" and the flagged parameters; null without protocol or
  // profile.
  const wchar_t *GetValue() override;
  bool CloneInternal(CHttpHeader *target) const override;
  CHttpHeader *CreateHeader() const override;

  // slots 15-31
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
  virtual unsigned GetFlags() const;

  // slots 32-48: texts are stored as copies (false only when a present text cannot be copied);
  // setting a value does not set its flag.
  virtual bool SetTransportProtocol(const wchar_t *transportProtocol);
  virtual bool SetProfile(const wchar_t *profile);
  virtual bool SetLowerTransport(const wchar_t *lowerTransport);
  virtual bool SetDestination(const wchar_t *destination);
  virtual void SetMinInterleavedChannel(unsigned channel);
  virtual void SetMaxInterleavedChannel(unsigned channel);
  virtual void SetTimeToLive(unsigned timeToLive);
  virtual void SetLayers(unsigned layers);
  virtual void SetMinPort(unsigned port);
  virtual void SetMaxPort(unsigned port);
  virtual void SetMinClientPort(unsigned port);
  virtual void SetMaxClientPort(unsigned port);
  virtual void SetMinServerPort(unsigned port);
  virtual void SetMaxServerPort(unsigned port);
  virtual bool SetMode(const wchar_t *mode);
  virtual void SetSynchronizationSourceIdentifier(unsigned identifier);
  virtual void SetFlags(unsigned flags);

  // slots 49-62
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
  // slot 63
  virtual bool IsSetFlags(unsigned mask) const;

protected:
  CRtspTransportFields transport;
};
