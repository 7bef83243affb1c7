#pragma once

// Spare RTP packet objects for reuse: a packet the reception has handed on (delivered or given
// up) comes back here, and the frame parser gets one of exactly the same class in place of each
// packet the reception takes out of a frame. In a stream of one packet class nothing is
// allocated per packet, whether or not packets wait for reordering.

#include "rtp/RtpPacket.h"

#include <typeinfo>

// Spares kept at most; what comes back beyond that is destroyed.
constexpr unsigned RTP_PACKET_POOL_MAXIMUM = 64;

class CRtpPacketPool
{
public:
  CRtpPacketPool() = default;
  ~CRtpPacketPool() = default;
  CRtpPacketPool(const CRtpPacketPool &) = delete;
  CRtpPacketPool &operator=(const CRtpPacketPool &) = delete;

  // Takes over the packet (null is ignored).
  void Put(CRtpPacket *packet);
  // A spare of exactly that class, owned by the caller; null when there is none.
  CRtpPacket *TakeLike(const std::type_info &kind);
  unsigned Count() const { return this->spares.Count(); }
  void Clear() { this->spares.Clear(); }

private:
  CBaseRtpPacketCollection spares;
};
