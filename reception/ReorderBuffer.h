#pragma once

// Puts the RTP packets of one source back into sequence order. A packet that arrives after a
// gap is held until the gap is filled, or until the earliest held packet has waited the
// maximum delay, or until more packets than the maximum are held; then the gap counts as lost
// and the packets after it go on. A packet older than the ones already released is late, a
// second copy of a held or released packet a duplicate: both are refused.
//
// The packets are held in a ring indexed by extended sequence number, so that placing,
// finding and releasing a packet costs the same however many are held; the ring also
// remembers what became of the numbers released last (delivered or lost), which tells a
// duplicate from a late packet. The buffer allocates only in Initialize: the packets
// themselves are the caller's, handed over and handed back.

#include "platform/Types.h"
#include "rtp/RtpPacket.h"

// Where released packets go, in sequence order. Deliver takes over the packet, with the count of
// numbers given up as lost just before it (so that a depacketizer knows a unit is broken); so
// does Discard, for a packet held and then given up (by default it is destroyed; an output that
// keeps spare packets takes it back for reuse).
class CReorderBufferOutput
{
public:
  virtual ~CReorderBufferOutput() = default;
  virtual void Deliver(CRtpPacket *packet, unsigned lostBefore) = 0;
  virtual void Discard(CRtpPacket *packet) { delete packet; }
};

enum class ReorderVerdict
{
  // Held or released: the buffer (or the output) has the packet now.
  Taken,
  // A copy of a packet held or released: refused, the caller keeps it.
  Duplicate,
  // Older than what was released, and not a copy of it: refused, the caller keeps it.
  Late,
};

class CReorderBuffer
{
public:
  CReorderBuffer();
  ~CReorderBuffer();
  CReorderBuffer(const CReorderBuffer &) = delete;
  CReorderBuffer &operator=(const CReorderBuffer &) = delete;

  // Holds at most maximumPackets (at least 1) for at most maximumDelay milliseconds (0: a gap
  // is given up at once, packets go out in arrival order less the late ones). Drops what is
  // held. False when memory runs out (the buffer then holds nothing and refuses packets).
  bool Initialize(unsigned maximumPackets, unsigned maximumDelay);

  // The sequence starts at this extended number; numbers before it are late.
  void Start(uint64_t firstExtended);
  bool IsStarted() const { return this->started; }

  // Places the packet with its extended number, arrived at tick now, and releases what is due
  // then. A buffer not started starts at this packet.
  ReorderVerdict Insert(uint64_t extended, CRtpPacket *packet, DWORD now, CReorderBufferOutput *output);
  // Releases what is due at tick now: the packets in sequence, and past the gaps waited on for
  // the maximum delay.
  void Release(DWORD now, CReorderBufferOutput *output);
  // Releases everything held, in order, counting the gaps between as lost; the next packet
  // starts the sequence again.
  void Flush(CReorderBufferOutput *output);

  // The tick at which the next gap will be given up, when a packet waits; false otherwise.
  bool GetNextDeadline(DWORD *deadline) const;

  unsigned GetHeldCount() const { return this->heldCount; }
  uint64_t GetNextExtended() const { return this->nextExtended; }
  uint64_t GetDeliveredCount() const { return this->delivered; }
  uint64_t GetLostCount() const { return this->lost; }
  uint64_t GetLateCount() const { return this->late; }
  uint64_t GetDuplicateCount() const { return this->duplicates; }
  // Packets that arrived after one with a higher number and were still in time.
  uint64_t GetReorderedCount() const { return this->reordered; }

private:
  struct Slot;

  void FreeSlots();
  Slot &SlotOf(uint64_t extended) const;
  bool IsHeld(uint64_t extended) const;
  void DeliverInSequence(CReorderBufferOutput *output);
  ReorderVerdict DeliverNext(uint64_t extended, CRtpPacket *packet, DWORD now, CReorderBufferOutput *output);
  void SkipHead(CReorderBufferOutput *output);
  void DropStaleOrder();
  bool IsGapDue(DWORD now);

  Slot *slots;
  unsigned slotMask;
  // Extended numbers of the held packets in the order they arrived (some already released):
  // the front is the packet that has waited longest. Its capacity is a power of two.
  uint64_t *order;
  unsigned orderCapacity;
  unsigned orderFront;
  unsigned orderCount;

  unsigned maximumPackets;
  unsigned maximumDelay;
  bool started;
  uint64_t nextExtended;
  uint64_t highestExtended;
  unsigned heldCount;
  // Of the slots written since the last flush.
  uint16_t epoch;
  // Numbers given up since the last packet delivered.
  unsigned lostSinceDelivery;

  uint64_t delivered;
  uint64_t lost;
  uint64_t late;
  uint64_t duplicates;
  uint64_t reordered;
};
