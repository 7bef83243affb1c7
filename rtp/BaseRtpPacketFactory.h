#pragma once

// Makes the RTP or RTCP packet that the octets at hand form: the packet classes are tried in a
// fixed order (the RTCP ones first) and the first that accepts the octets is kept.

#include "rtp/BaseRtpPacket.h"

class CBaseRtpPacketFactory
{
public:
  CBaseRtpPacketFactory() = default;
  virtual ~CBaseRtpPacketFactory() = default;

  // A new packet (owned by the caller) and its size in consumed, or null and 0 when no class
  // accepts the octets or memory runs out. length counts the octets up to the end of the frame.
  virtual CBaseRtpPacket *CreateBaseRtpPacket(const unsigned char *data, unsigned length, unsigned *consumed);

  // The same packet as CreateBaseRtpPacket, but a candidate of a class is taken from `spares` (a
  // packet of exactly that class, parsed afresh) before a new one is made, and a refused spare
  // goes back there: a frame parser that keeps its last packets makes no allocation per packet.
  CBaseRtpPacket *CreateBaseRtpPacket(const unsigned char *data, unsigned length, unsigned *consumed, CBaseRtpPacketCollection *spares);
};
