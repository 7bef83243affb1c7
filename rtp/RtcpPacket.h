#pragma once

// The common header of every RTCP packet: version, padding, the 5-bit count, the packet type and
// the length that says where the next packet of a compound starts. Each packet type is its own
// class; this one is never made on its own.

#include "rtp/BaseRtpPacket.h"

constexpr unsigned RTCP_PACKET_HEADER_SIZE = 4;
constexpr unsigned RTCP_PACKET_VERSION = 2;
// The packet type octets of RTCP, 192 to 223: RTP keeps out of that range (it would be the marker
// bit with payload types 64 to 95).
constexpr unsigned RTCP_PACKET_TYPE_FIRST = 192;
constexpr unsigned RTCP_PACKET_TYPE_LAST = 223;

// True for the packet type octets that belong to RTCP rather than to RTP.
inline bool IsRtcpPacketType(unsigned packetType)
{
  return packetType >= RTCP_PACKET_TYPE_FIRST && packetType <= RTCP_PACKET_TYPE_LAST;
}

class CRtcpPacket : public CBaseRtpPacket
{
public:
  ~CRtcpPacket() override;

  void Clear() override;

  virtual unsigned GetCount() const;
  virtual unsigned GetPacketType() const;
  // The octets after the common header, padding excluded; null when there are none.
  virtual const unsigned char *GetPayload() const;
  virtual unsigned GetPayloadSize() const;

protected:
  CRtcpPacket();

  // Clears, then reads the common header and copies the payload. The packet's size comes from
  // its length field and must fit the given octets. False when the octets are no RTCP packet.
  bool ParseHeader(const unsigned char *data, unsigned length);

  unsigned count;
  unsigned packetType;
  unsigned char *payload;
  unsigned payloadSize;
};
