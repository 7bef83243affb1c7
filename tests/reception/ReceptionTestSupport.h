#pragma once

// Packets and an output that records what a reception unit released, for the reception tests.

#include "reception/ReorderBuffer.h"
#include "rtp/PacketBytes.h"
#include "rtp/RtpPacket.h"

#include <memory>
#include <vector>

namespace receptiontest
{
// A parsed RTP packet of payload type 33 whose one payload octet is the low octet of the
// sequence number (so that the delivered bytes show the order).
inline CRtpPacket *MakePacket(unsigned sequenceNumber, unsigned ssrc = 0x01020304, unsigned payloadType = 33,
                              unsigned timestamp = 0)
{
  const rtptest::Bytes octets = rtptest::Rtp(
    {.payloadType = payloadType, .sequenceNumber = sequenceNumber & 0xFFFF, .timestamp = timestamp, .ssrc = ssrc},
    {static_cast<unsigned char>(sequenceNumber)});
  auto *packet = new CRtpPacket();
  if (!packet->Parse(octets.data(), static_cast<unsigned>(octets.size())))
  {
    delete packet;
    return nullptr;
  }
  return packet;
}

// Keeps the sequence numbers of the delivered packets and counts the discarded ones.
class CRecordingOutput : public CReorderBufferOutput
{
public:
  void Deliver(CRtpPacket *packet, unsigned lostBefore) override
  {
    this->delivered.push_back(packet->GetSequenceNumber());
    this->lostBefore.push_back(lostBefore);
    delete packet;
  }
  void Discard(CRtpPacket *packet) override
  {
    this->discarded++;
    delete packet;
  }

  std::vector<unsigned> delivered;
  // For each delivered packet, the numbers given up just before it.
  std::vector<unsigned> lostBefore;
  unsigned discarded = 0;
};
} // namespace receptiontest
