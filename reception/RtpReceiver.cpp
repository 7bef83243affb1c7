/*
 * Sorts the packets of one track by payload type, source and sequence number, and feeds those that
 * belong to it into a reorder buffer that passes them to the caller's output. The sequence state
 * supplies the extended numbers the buffer orders by, and its verdict decides whether a packet
 * goes in, waits here as a probation or jumped packet, or restarts the numbering. Initialize comes
 * first and SetExpectedSource after it, since Initialize forgets a named source. Between packets
 * the caller runs Release by the tick GetNextDeadline gives; Flush empties everything at the end.
 */
#include "reception/RtpReceiver.h"

#include "rtp/ReportBlock.h"

static_assert(RTP_SEQUENCE_MINIMUM_SEQUENTIAL == 2, "the receiver holds one packet of a probation");

CRtpReceiver::CRtpReceiver()
  : probationPacket(nullptr), probationExtended(0), probationArrival(0), jumpPacket(nullptr), maximumDelay(0), hasNamedSource(false),
    namedSource(0), foreign(0),
    probationLate(0), restarts(0),
    hasSenderReport(false), lastSenderReport(0), senderReportArrival(0)
{
}

CRtpReceiver::~CRtpReceiver()
{
  // No output is at hand here, so the packets waiting outside the buffer are destroyed directly.
  delete this->probationPacket;
  delete this->jumpPacket;
}

bool CRtpReceiver::Initialize(unsigned maximumDelay, unsigned maximumPackets, unsigned clockRate)
{
  // A receiver initialised again starts over: nothing of an earlier stream is kept.
  delete this->probationPacket;
  delete this->jumpPacket;
  this->probationPacket = nullptr;
  this->jumpPacket = nullptr;
  // The accepted payload types stay as they were set; the source is forgotten.
  this->sourceCheck.Reset();
  this->sequence.Reset();
  this->foreign = 0;
  this->probationLate = 0;
  this->restarts = 0;
  this->hasSenderReport = false;
  this->hasNamedSource = false;
  this->jitter.SetClockRate(clockRate);
  this->maximumDelay = maximumDelay;
  return this->buffer.Initialize(maximumPackets, maximumDelay);
}

void CRtpReceiver::SetExpectedSource(unsigned ssrc, DWORD now)
{
  // Kept apart from the source check, whose source changes with a takeover: the start without
  // probation is for this ssrc alone.
  this->hasNamedSource = true;
  this->namedSource = ssrc;
  this->sourceCheck.SetExpectedSource(ssrc, now);
}

void CRtpReceiver::DiscardHeld(CReorderBufferOutput *output, bool countProbation, bool countJump)
{
  // The pointers are cleared as the packets go, so a second call does nothing. A dropped probation
  // packet can count as late and a jumped one as foreign; a switch or a flush counts neither.
  if (this->probationPacket != nullptr)
  {
    this->probationLate += countProbation ? 1 : 0;
    output->Discard(this->probationPacket);
    this->probationPacket = nullptr;
  }
  if (this->jumpPacket != nullptr)
  {
    this->foreign += countJump ? 1 : 0;
    output->Discard(this->jumpPacket);
    this->jumpPacket = nullptr;
  }
}

RtpPacketVerdict CRtpReceiver::Insert(uint64_t extended, CRtpPacket *packet, DWORD now, CReorderBufferOutput *output)
{
  // Only Taken moves the packet to the buffer; after Duplicate or Late it is still the caller's.
  switch (this->buffer.Insert(extended, packet, now, output))
  {
  case ReorderVerdict::Taken:
    return RtpPacketVerdict::Taken;
  case ReorderVerdict::Duplicate:
    return RtpPacketVerdict::Duplicate;
  case ReorderVerdict::Late:
    break;
  }
  return RtpPacketVerdict::Late;
}

// The sequence starts again at the jumped packet (extended - 1): what the old one held goes
// out first.
void CRtpReceiver::Restart(uint64_t extended, CRtpPacket *packet, DWORD now, CReorderBufferOutput *output)
{
  // The old packets must leave before Start, because the new numbers begin in the first cycle
  // again and can be lower than theirs. Jumped packet 20000 confirmed by 20001 gives extended
  // 85537, so the buffer starts at 85536.
  this->restarts++;
  this->buffer.Flush(output);
  this->buffer.Start(extended - 1);
  // There may be no jumped packet: one accepted in between drops it, while the sequence still
  // remembers the number after it.
  if (this->jumpPacket != nullptr)
  {
    CRtpPacket *jumped = this->jumpPacket;
    this->jumpPacket = nullptr;
    if (this->buffer.Insert(extended - 1, jumped, now, output) != ReorderVerdict::Taken)
      output->Discard(jumped);
  }
  if (this->buffer.Insert(extended, packet, now, output) != ReorderVerdict::Taken)
    output->Discard(packet);
}

// The sequence starts at this packet without (more) probation.
void CRtpReceiver::BeginWith(CRtpPacket *packet, DWORD now, CReorderBufferOutput *output)
{
  // Begin puts the number in cycle 1, so packet 10 becomes 65546. A packet the buffer refuses is
  // discarded here, because the callers treat it as taken.
  uint64_t extended = 0;
  this->sequence.Begin(packet->GetSequenceNumber(), &extended);
  this->buffer.Flush(output);
  this->buffer.Start(extended);
  if (this->buffer.Insert(extended, packet, now, output) != ReorderVerdict::Taken)
    output->Discard(packet);
}

// No packet confirmed the probation within the delay: rather than hold the stream back, the
// sequence starts with the waiting packet.
void CRtpReceiver::EndProbation(CReorderBufferOutput *output)
{
  CRtpPacket *packet = this->probationPacket;
  this->probationPacket = nullptr;
  if (packet != nullptr)
    this->BeginWith(packet, this->probationArrival, output);
}

// The old source's packets go out; the new one's sequence starts at this packet, without a
// probation: its run in sequence proved it already.
void CRtpReceiver::SwitchTo(CRtpPacket *packet, DWORD now, CReorderBufferOutput *output)
{
  // Packets the new source sent while its run was counted were refused as foreign, so its sequence
  // begins with the one that completed the run. Jitter and sender report belong to the old source
  // and must not enter the new one's report blocks.
  this->buffer.Flush(output);
  this->DiscardHeld(output, false, false);
  this->jitter.Reset();
  this->jitter.Update(packet->GetTimestamp(), now);
  this->hasSenderReport = false;
  this->BeginWith(packet, now, output);
}

RtpPacketVerdict CRtpReceiver::ProcessPacket(CRtpPacket *packet, DWORD now, CReorderBufferOutput *output)
{
  if (packet == nullptr || output == nullptr)
    return RtpPacketVerdict::Foreign;
  // What nearly every packet of a running stream is: the track's source, a listed type, the number
  // after the highest, nothing waiting. The same steps as below, without the general checks.
  uint64_t next = 0;
  // TakeNext stands last because it counts the packet when it succeeds; when it fails the sequence
  // is unchanged and the full path can count it. A waiting packet rules this path out, since only
  // the steps below confirm or drop it.
  if (this->probationPacket == nullptr && this->jumpPacket == nullptr && this->payloadTypes.IsAccepted(packet->GetPayloadType()) &&
      this->sourceCheck.TakeCurrent(packet->GetSynchronizationSourceIdentifier(), now) &&
      this->sequence.TakeNext(packet->GetSequenceNumber(), &next))
  {
    this->jitter.Update(packet->GetTimestamp(), now);
    return this->Insert(next, packet, now, output);
  }
  // Refused before the source check, so an unlisted type neither adds to a takeover run nor marks
  // the current source as heard.
  if (!this->payloadTypes.IsAccepted(packet->GetPayloadType()))
  {
    this->foreign++;
    return RtpPacketVerdict::Foreign;
  }
  const unsigned sequenceNumber = packet->GetSequenceNumber();
  const SourceVerdict source = this->sourceCheck.Check(packet->GetSynchronizationSourceIdentifier(), sequenceNumber, now);
  if (source == SourceVerdict::Foreign)
  {
    this->foreign++;
    return RtpPacketVerdict::Foreign;
  }
  if (source == SourceVerdict::Switched)
  {
    this->SwitchTo(packet, now, output);
    return RtpPacketVerdict::Switched;
  }
  this->jitter.Update(packet->GetTimestamp(), now);
  // Applies only before the sequence runs: a packet already in probation, or a running sequence,
  // is left to Update.
  if (!this->sequence.IsValid() && this->probationPacket == nullptr && this->jumpPacket == nullptr && this->hasNamedSource &&
      packet->GetSynchronizationSourceIdentifier() == this->namedSource)
  {
    this->BeginWith(packet, now, output);
    return RtpPacketVerdict::Taken;
  }

  uint64_t extended = 0;
  switch (this->sequence.Update(sequenceNumber, &extended))
  {
  case RtpSequenceVerdict::Probation:
    // A run begins (again): a packet of a broken run came before the sequence began.
    this->DiscardHeld(output, true, false);
    this->probationPacket = packet;
    this->probationExtended = extended;
    this->probationArrival = now;
    // Without a delay nothing may wait for confirmation, so the sequence starts with this packet
    // at once.
    if (this->maximumDelay == 0)
      this->EndProbation(output);
    return RtpPacketVerdict::Taken;
  case RtpSequenceVerdict::Started:
    // The base is the lower of the two numbers. With 100 first and then 98, the buffer starts at
    // 65634, so 98 is not late and 100 waits behind it.
    this->buffer.Flush(output);
    this->buffer.Start(this->sequence.GetBaseExtended());
    if (this->probationPacket != nullptr)
    {
      CRtpPacket *first = this->probationPacket;
      this->probationPacket = nullptr;
      if (this->buffer.Insert(this->probationExtended, first, this->probationArrival, output) != ReorderVerdict::Taken)
        output->Discard(first);
    }
    if (this->buffer.Insert(extended, packet, now, output) != ReorderVerdict::Taken)
      output->Discard(packet);
    return RtpPacketVerdict::Taken;
  case RtpSequenceVerdict::Jump:
    // Update sets no extended number for a jump, so the packet cannot enter the buffer yet. An
    // earlier jump still waiting was not confirmed and is dropped as foreign.
    this->DiscardHeld(output, false, true);
    this->jumpPacket = packet;
    return RtpPacketVerdict::Taken;
  case RtpSequenceVerdict::Restart:
    this->Restart(extended, packet, now, output);
    return RtpPacketVerdict::Taken;
  case RtpSequenceVerdict::Accepted:
    break;
  }
  // A jump the next packet did not confirm was a stray packet.
  if (this->jumpPacket != nullptr || this->probationPacket != nullptr)
    this->DiscardHeld(output, false, true);
  return this->Insert(extended, packet, now, output);
}

void CRtpReceiver::Release(DWORD now, CReorderBufferOutput *output)
{
  if (output == nullptr)
    return;
  // The signed difference survives the wrap of the tick count: arrival 0xFFFFFFF0 and now 5 give
  // 21 ms. Probation ends before the buffer's release so that its packet takes part in it.
  if (this->probationPacket != nullptr && static_cast<int>(now - this->probationArrival) >= static_cast<int>(this->maximumDelay))
    this->EndProbation(output);
  this->buffer.Release(now, output);
}

bool CRtpReceiver::GetNextDeadline(DWORD *deadline) const
{
  if (deadline == nullptr)
    return false;
  DWORD earliest = 0;
  bool waiting = this->buffer.GetNextDeadline(&earliest);
  if (this->probationPacket != nullptr)
  {
    const DWORD probationDeadline = this->probationArrival + this->maximumDelay;
    // The buffer's tick means something only when it reported a waiting packet. A jumped packet
    // adds no deadline, as the next packet of the track settles it.
    if (!waiting || static_cast<int>(probationDeadline - earliest) < 0)
      earliest = probationDeadline;
    waiting = true;
  }
  if (waiting)
    *deadline = earliest;
  return waiting;
}

void CRtpReceiver::Flush(CReorderBufferOutput *output)
{
  if (output == nullptr)
    return;
  // The probation packet must enter the buffer before the flush to go out with the rest; only a
  // jumped packet is then left to discard.
  this->EndProbation(output);
  this->buffer.Flush(output);
  this->DiscardHeld(output, false, false);
}

void CRtpReceiver::ProcessGoodbye(unsigned ssrc)
{
  this->sourceCheck.Goodbye(ssrc);
}

void CRtpReceiver::ProcessSenderReport(unsigned ssrc, uint64_t ntpTimestamp, DWORD now)
{
  if (!this->sourceCheck.HasSource() || ssrc != this->sourceCheck.GetSource())
    return;
  // The middle 32 bits of the NTP timestamp identify the report in the receiver's answer.
  this->hasSenderReport = true;
  // For example 0x1122334455667788 gives 0x33445566.
  this->lastSenderReport = static_cast<unsigned>(ntpTimestamp >> 16);
  this->senderReportArrival = now;
}

bool CRtpReceiver::FillReportBlock(CReportBlock *block, DWORD now)
{
  // Checked before TakeFractionLost, which closes the interval: call this once per report sent, or
  // the next fraction covers too little.
  if (block == nullptr || !this->sequence.IsValid())
    return false;
  block->SetSynchronizationSourceIdentifier(this->sourceCheck.GetSource());
  block->SetFractionLost(this->sequence.TakeFractionLost());
  // The mask leaves a negative count in 24-bit two's complement: -3 becomes 0xFFFFFD.
  block->SetCumulativePacketsLost(static_cast<unsigned>(this->sequence.GetCumulativeLost()) & 0xFFFFFF);
  block->SetExtendedHighestSequenceNumber(this->sequence.GetExtendedHighestSequenceNumber());
  block->SetInterarrivalJitter(this->jitter.GetJitter());
  if (!this->hasSenderReport)
  {
    block->SetLastSenderReport(0);
    block->SetDelaySinceLastSenderReport(0);
    return true;
  }
  // The delay in units of 1/65536 second.
  const uint64_t elapsed = static_cast<DWORD>(now - this->senderReportArrival);
  block->SetLastSenderReport(this->lastSenderReport);
  // 1500 ms gives 98304. The product needs 64 bits once the delay reaches 65536 ms.
  block->SetDelaySinceLastSenderReport(static_cast<unsigned>(elapsed * 65536 / 1000));
  return true;
}

void CRtpReceiver::GetStatistics(CRtpReceptionStatistics *statistics) const
{
  if (statistics == nullptr)
    return;
  statistics->hasSource = this->sourceCheck.HasSource();
  statistics->source = this->sourceCheck.GetSource();
  statistics->delivered = this->buffer.GetDeliveredCount();
  statistics->lost = this->buffer.GetLostCount();
  statistics->late = this->buffer.GetLateCount() + this->probationLate;
  statistics->duplicate = this->buffer.GetDuplicateCount();
  statistics->reordered = this->buffer.GetReorderedCount();
  statistics->foreign = this->foreign;
  statistics->restarts = this->restarts;
  // Expected and received cover the current sequence only, as a restart or switch begins them
  // anew, while foreign and restarts run on until Initialize.
  statistics->expected = this->sequence.GetExpected();
  statistics->received = this->sequence.GetReceived();
  statistics->extendedHighestSequenceNumber = this->sequence.GetExtendedHighestSequenceNumber();
  statistics->jitter = this->jitter.GetJitter();
  statistics->jitterMicroseconds = this->jitter.GetJitterMicroseconds();
}
