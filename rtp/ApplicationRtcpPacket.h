#pragma once

// RTCP application-defined packet (packet type 204): a source, a four-character name, and data
// only the named application understands. The count field holds the application's subtype.

#include "rtp/RtcpPacket.h"

constexpr unsigned APPLICATION_RTCP_PACKET_TYPE = 204;
constexpr unsigned APPLICATION_RTCP_PACKET_MINIMUM_PAYLOAD_SIZE = 8;

class CApplicationRtcpPacket : public CRtcpPacket
{
public:
  CApplicationRtcpPacket();
  ~CApplicationRtcpPacket() override;

  void Clear() override;
  bool Parse(const unsigned char *data, unsigned length) override;

  virtual unsigned GetSynchronizationSourceIdentifier() const;
  virtual const wchar_t *GetName() const;
  virtual const unsigned char *GetApplicationData() const;
  virtual unsigned GetApplicationDataSize() const;

protected:
  unsigned synchronizationSourceIdentifier;
  wchar_t *name;
  unsigned char *applicationData;
  unsigned applicationDataSize;

private:
  bool ParseApplication();
};
