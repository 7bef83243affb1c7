#pragma once

// RTCP goodbye (packet type 203): the sources that leave and, optionally, why.

#include "rtp/Identifier.h"
#include "rtp/RtcpPacket.h"

constexpr unsigned GOODBYE_RTCP_PACKET_TYPE = 203;
constexpr unsigned GOODBYE_RTCP_PACKET_FLAG_REASON = 0x00000002u;

class CGoodbyeRtcpPacket : public CRtcpPacket
{
public:
  CGoodbyeRtcpPacket();
  ~CGoodbyeRtcpPacket() override;

  void Clear() override;
  bool Parse(const unsigned char *data, unsigned length) override;

  virtual const CIdentifierCollection *GetIdentifiers() const;
  // The reason for leaving, or null when the packet gives none.
  virtual const wchar_t *GetReason() const;
  virtual bool IsReason() const;

protected:
  wchar_t *reason;
  CIdentifierCollection identifiers;

private:
  bool ParseGoodbye();
};
