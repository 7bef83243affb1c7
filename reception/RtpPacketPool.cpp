#include "reception/RtpPacketPool.h"

void CRtpPacketPool::Put(CRtpPacket *packet)
{
  if (packet == nullptr)
    return;
  if (this->spares.Count() >= RTP_PACKET_POOL_MAXIMUM || !this->spares.Add(packet))
    delete packet;
}

CRtpPacket *CRtpPacketPool::TakeLike(const std::type_info &kind)
{
  // The last one put back first: in a stream without reordering that is the packet just handed on.
  for (unsigned i = this->spares.Count(); i > 0; i--)
    if (typeid(*this->spares.ItemAt(i - 1)) == kind)
      return static_cast<CRtpPacket *>(this->spares.Detach(i - 1));
  return nullptr;
}
