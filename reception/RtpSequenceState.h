#pragma once

// The sequence numbers of one RTP source: the 16-bit numbers extended by the cycles counted at
// each wrap, a probation before a new source counts (a second packet close to the first), and a jump
// too large for reordering or loss taken as a restart of the sequence once the next packet
// confirms it. Also the counts a reception report needs: expected, received, the fraction lost
// since the previous report.

#include "platform/Types.h"

// Packets a new source must send, each close to the one before, before it counts.
constexpr unsigned RTP_SEQUENCE_MINIMUM_SEQUENTIAL = 2;
// A step forward up to this many numbers is loss; a larger one a jump.
constexpr unsigned RTP_SEQUENCE_MAXIMUM_DROPOUT = 3000;
// A step back up to this many numbers is a late or repeated packet; a larger one a jump.
constexpr unsigned RTP_SEQUENCE_MAXIMUM_MISORDER = 100;

enum class RtpSequenceVerdict
{
  // The source is still in probation: the packet is held back, not yet counted.
  Probation,
  // This packet ended the probation: the source counts from the lower of the two packets.
  Started,
  // A packet of the running sequence: next, ahead after a loss, or older (late or repeated).
  Accepted,
  // A jump confirmed by the packet after it: the sequence starts again at the jumped packet.
  Restart,
  // A jump not confirmed yet: the packet does not fit the sequence.
  Jump,
};

class CRtpSequenceState
{
public:
  CRtpSequenceState();

  // Forgets the source: the next packet starts a probation.
  void Reset();

  // Takes the sequence number of an arriving packet. The extended number (for every verdict but
  // Jump) places the packet in the sequence: cycles of 65536 above the 16-bit number; after
  // Restart it counts from the jumped packet, which is then extended - 1. Numbers before the
  // first packet of the sequence, if any arrive late, are never below 0.
  RtpSequenceVerdict Update(unsigned sequenceNumber, uint64_t *extended);

  // The packet right after the highest one of a running sequence, the one nearly every packet of
  // a stream is: counted as Update would count it (an Accepted verdict), without its other
  // checks. False, and nothing changed, for any other packet.
  bool TakeNext(unsigned sequenceNumber, uint64_t *extended)
  {
    sequenceNumber &= 0xFFFF;
    if (this->probation != 0 || !this->started || ((this->maximumSequence + 1) & 0xFFFF) != sequenceNumber)
      return false;
    if (sequenceNumber == 0)
      this->cycles += 65536;
    this->maximumSequence = sequenceNumber;
    *extended = this->GetHighestExtended();
    this->received++;
    return true;
  }

  // Starts the sequence at once at this packet, without probation (for a source that proved
  // itself otherwise); gives its extended number.
  void Begin(unsigned sequenceNumber, uint64_t *extended);

  // Whether probation is over and the sequence runs.
  bool IsValid() const { return this->probation == 0 && this->started; }
  // Extended number of the first counted packet, and of the highest one received.
  uint64_t GetBaseExtended() const { return this->baseExtended; }
  uint64_t GetHighestExtended() const { return this->cycles + this->maximumSequence; }
  // The highest extended number as a report carries it: the cycles since the sequence started
  // in the upper 16 bits; 0 before it runs.
  unsigned GetExtendedHighestSequenceNumber() const;
  uint64_t GetExpected() const;
  // Packets counted, repeated ones included (so that the loss of a report may be negative).
  uint64_t GetReceived() const { return this->received; }
  // Expected less received, clamped to the 24-bit signed field of a report.
  int GetCumulativeLost() const;
  // The fraction lost since the previous call, in 1/256 (0 when more arrived than expected),
  // and the start of the next interval.
  unsigned TakeFractionLost();

private:
  void Start(unsigned sequenceNumber, uint64_t firstExtended);
  uint64_t Extend(unsigned sequenceNumber) const;

  bool started;
  unsigned probation;
  unsigned maximumSequence;
  uint64_t cycles;
  unsigned badSequence;
  uint64_t baseExtended;
  uint64_t received;
  uint64_t expectedPrior;
  uint64_t receivedPrior;
};
