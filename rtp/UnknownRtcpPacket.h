#pragma once

// An RTCP packet of a type this system does not read (extended reports, feedback messages and
// the other types defined after the basic five). Its second octet, 192 to 223, marks it as RTCP:
// RTP keeps out of that range (it would be the marker bit with payload types 64 to 95). It takes
// only its own length, so a compound steps over it and it is dropped like every RTCP packet
// instead of being taken for RTP and its octets for media.

#include "rtp/RtcpPacket.h"

class CUnknownRtcpPacket : public CRtcpPacket
{
public:
  CUnknownRtcpPacket() = default;
  ~CUnknownRtcpPacket() override = default;

  // Accepts a well-formed common header of any RTCP type except the five read by their own
  // classes (a malformed packet of those types stays refused).
  bool Parse(const unsigned char *data, unsigned length) override;
};
