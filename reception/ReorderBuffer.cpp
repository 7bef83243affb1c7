#include "reception/ReorderBuffer.h"

#include "platform/Memory.h"

namespace
{
enum SlotState : unsigned char
{
  kEmpty,
  kHeld,
  kDelivered,
  kLost,
};

// Signed distance between two ticks, so that a comparison survives the wrap of the count.
int TicksBetween(DWORD from, DWORD to)
{
  return static_cast<int>(to - from);
}
} // namespace

// What the ring knows of one number. A slot written before the last flush (of an older epoch)
// is empty, whatever it says.
struct CReorderBuffer::Slot
{
  CRtpPacket *packet;
  uint64_t extended;
  DWORD arrival;
  SlotState state;
  uint16_t epoch;
};

CReorderBuffer::CReorderBuffer()
  : slots(nullptr), slotMask(0), order(nullptr), orderCapacity(0), orderFront(0), orderCount(0), maximumPackets(0),
    maximumDelay(0), started(false), nextExtended(0), highestExtended(0), heldCount(0), epoch(0), lostSinceDelivery(0), delivered(0), lost(0), late(0),
    duplicates(0), reordered(0)
{
}

CReorderBuffer::~CReorderBuffer()
{
  this->FreeSlots();
}

void CReorderBuffer::FreeSlots()
{
  for (unsigned i = 0; this->slots != nullptr && i <= this->slotMask; i++)
    delete this->slots[i].packet;
  CoTaskMemFree(this->slots);
  CoTaskMemFree(this->order);
  this->slots = nullptr;
  this->order = nullptr;
  this->slotMask = 0;
  this->orderCapacity = 0;
  this->orderFront = 0;
  this->orderCount = 0;
  this->heldCount = 0;
  this->started = false;
}

bool CReorderBuffer::Initialize(unsigned maximumPackets, unsigned maximumDelay)
{
  this->FreeSlots();
  this->delivered = this->lost = this->late = this->duplicates = this->reordered = 0;
  this->lostSinceDelivery = 0;
  this->maximumPackets = (maximumPackets == 0) ? 1 : maximumPackets;
  this->maximumDelay = maximumDelay;
  // The ring spans twice the packets held, so that the numbers released just before the held
  // ones are still remembered.
  unsigned size = 64;
  while (size < 2 * this->maximumPackets && size < (1u << 20))
    size *= 2;
  this->maximumPackets = (this->maximumPackets < size / 2) ? this->maximumPackets : size / 2;
  this->slots = static_cast<Slot *>(CoTaskMemAlloc(sizeof(Slot) * size));
  this->order = static_cast<uint64_t *>(CoTaskMemAlloc(sizeof(uint64_t) * 2 * size));
  if (this->slots == nullptr || this->order == nullptr)
  {
    this->FreeSlots();
    return false;
  }
  this->slotMask = size - 1;
  this->orderCapacity = 2 * size;
  for (unsigned i = 0; i < size; i++)
    this->slots[i] = Slot{nullptr, 0, 0, kEmpty, 0};
  this->epoch = 0;
  return true;
}

void CReorderBuffer::Start(uint64_t firstExtended)
{
  this->started = true;
  this->lostSinceDelivery = 0;
  this->nextExtended = firstExtended;
  this->highestExtended = firstExtended;
}

CReorderBuffer::Slot &CReorderBuffer::SlotOf(uint64_t extended) const
{
  return this->slots[extended & this->slotMask];
}

bool CReorderBuffer::IsHeld(uint64_t extended) const
{
  const Slot &slot = this->SlotOf(extended);
  return slot.state == kHeld && slot.extended == extended && slot.epoch == this->epoch;
}

void CReorderBuffer::DeliverInSequence(CReorderBufferOutput *output)
{
  while (this->IsHeld(this->nextExtended))
  {
    Slot &slot = this->SlotOf(this->nextExtended);
    CRtpPacket *packet = slot.packet;
    slot.packet = nullptr;
    slot.state = kDelivered;
    this->heldCount--;
    this->delivered++;
    this->nextExtended++;
    const unsigned lostBefore = this->lostSinceDelivery;
    this->lostSinceDelivery = 0;
    output->Deliver(packet, lostBefore);
  }
}

// Gives up the number at the head: delivered when held, else counted lost; then what follows
// in sequence goes out.
void CReorderBuffer::SkipHead(CReorderBufferOutput *output)
{
  if (!this->IsHeld(this->nextExtended))
  {
    Slot &slot = this->SlotOf(this->nextExtended);
    delete slot.packet; // a packet of a number long gone would be a fault; never leak it
    slot = Slot{nullptr, this->nextExtended, 0, kLost, this->epoch};
    this->lost++;
    this->lostSinceDelivery++;
    this->nextExtended++;
  }
  this->DeliverInSequence(output);
}

void CReorderBuffer::DropStaleOrder()
{
  while (this->orderCount > 0 && !this->IsHeld(this->order[this->orderFront]))
  {
    this->orderFront = (this->orderFront + 1) & (this->orderCapacity - 1);
    this->orderCount--;
  }
}

bool CReorderBuffer::IsGapDue(DWORD now)
{
  if (this->heldCount == 0)
    return false;
  if (this->maximumDelay == 0)
    return true;
  this->DropStaleOrder();
  if (this->orderCount == 0)
    return true;
  const DWORD waitingSince = this->SlotOf(this->order[this->orderFront]).arrival;
  return TicksBetween(waitingSince, now) >= static_cast<int>(this->maximumDelay);
}

// The packet every stream in order brings: the next one, with nothing held. It goes out at once,
// without a place in the arrival order (whatever that still lists is stale: nothing is held).
ReorderVerdict CReorderBuffer::DeliverNext(uint64_t extended, CRtpPacket *packet, DWORD now, CReorderBufferOutput *output)
{
  this->highestExtended = extended;
  Slot &slot = this->SlotOf(extended);
  delete slot.packet;
  slot = Slot{nullptr, extended, now, kDelivered, this->epoch};
  this->orderFront = 0;
  this->orderCount = 0;
  this->delivered++;
  this->nextExtended++;
  const unsigned lostBefore = this->lostSinceDelivery;
  this->lostSinceDelivery = 0;
  output->Deliver(packet, lostBefore);
  return ReorderVerdict::Taken;
}

ReorderVerdict CReorderBuffer::Insert(uint64_t extended, CRtpPacket *packet, DWORD now, CReorderBufferOutput *output)
{
  if (this->slots == nullptr || packet == nullptr)
    return ReorderVerdict::Late;
  if (!this->started)
    this->Start(extended);

  if (extended < this->nextExtended)
  {
    const Slot &slot = this->SlotOf(extended);
    if (slot.extended == extended && slot.state == kDelivered && slot.epoch == this->epoch)
    {
      this->duplicates++;
      return ReorderVerdict::Duplicate;
    }
    this->late++;
    return ReorderVerdict::Late;
  }
  if (this->IsHeld(extended))
  {
    this->duplicates++;
    return ReorderVerdict::Duplicate;
  }
  if (extended == this->nextExtended && this->heldCount == 0)
    return this->DeliverNext(extended, packet, now, output);

  // Too far ahead for the ring: what lies more than a ring behind it is given up now. A step
  // of many rings (which the sequence check lets through only as a restart) starts over.
  if (extended - this->nextExtended > 4 * static_cast<uint64_t>(this->slotMask + 1))
  {
    this->Flush(output);
    this->Start(extended);
  }
  while (extended - this->nextExtended > this->slotMask)
    this->SkipHead(output);

  if (extended < this->highestExtended)
    this->reordered++;
  else
    this->highestExtended = extended;
  Slot &slot = this->SlotOf(extended);
  delete slot.packet;
  slot = Slot{packet, extended, now, kHeld, this->epoch};
  this->heldCount++;
  if (this->orderCount == this->orderCapacity)
  {
    this->orderFront = (this->orderFront + 1) & (this->orderCapacity - 1);
    this->orderCount--;
  }
  this->order[(this->orderFront + this->orderCount) & (this->orderCapacity - 1)] = extended;
  this->orderCount++;

  this->DeliverInSequence(output);
  while (this->heldCount > this->maximumPackets)
    this->SkipHead(output);
  this->Release(now, output);
  return ReorderVerdict::Taken;
}

void CReorderBuffer::Release(DWORD now, CReorderBufferOutput *output)
{
  if (this->slots == nullptr)
    return;
  this->DeliverInSequence(output);
  while (this->IsGapDue(now))
    this->SkipHead(output);
  this->DropStaleOrder();
}

void CReorderBuffer::Flush(CReorderBufferOutput *output)
{
  if (this->slots == nullptr)
    return;
  this->DeliverInSequence(output);
  while (this->heldCount > 0)
    this->SkipHead(output);
  // A new sequence may reuse the numbers of the old one: what the ring remembers of those
  // must not make its late packets look like duplicates. A new epoch empties every slot at once,
  // so that a flush costs nothing that grows with the ring.
  this->epoch++;
  this->orderFront = 0;
  this->orderCount = 0;
  this->started = false;
}

bool CReorderBuffer::GetNextDeadline(DWORD *deadline) const
{
  if (this->heldCount == 0 || this->orderCount == 0 || deadline == nullptr)
    return false;
  *deadline = this->SlotOf(this->order[this->orderFront]).arrival + this->maximumDelay;
  return true;
}
