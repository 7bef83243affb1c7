#pragma once

// Turns the RTP packets of one track back into access units of its elementary stream.
//
// Use, for every RTP packet of the track, in sequence-number order (the caller's reorder stage
// guarantees the order; it may skip lost packets):
//
//   depacketizer->PushRtpPacket(packet);            // or PushPacket with the fields
//   while (CAccessUnit *unit = depacketizer->TakeAccessUnit())
//     ... hand unit->GetData(), GetSize(), GetTimestamp(), IsKey() on, then delete unit ...
//
// When the caller knows that packets were lost before the next one (its reorder stage gave up
// waiting for them), it calls ReportLoss() before pushing that packet; a gap in the sequence
// numbers counts the same way without it. The unit a lost packet belonged to is dropped whole and
// counted (GetDroppedUnits); nothing is ever spliced across a loss. At the end of the stream,
// Flush() completes a unit still waiting for its last packet (a picture without marker bit).
//
// Payloads are the octets after the RTP header (contributing sources and header extension
// skipped, padding removed), the payload-specific headers included: PushRtpPacket reads them with
// CRtpPacket's own getters, so the MPEG audio and video classes' 4-octet skip does not apply.
//
// Units are queued until taken; the caller owns every unit it takes. A depacketizer belongs to
// one thread at a time (the caller's lock).

#include "depacketizer/AccessUnit.h"
#include "depacketizer/CodecKind.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

class CRtpPacket;

// The fields of one RTP packet a depacketizer reads.
struct CDepacketizerPacket
{
  unsigned sequenceNumber = 0; // 16 bits used
  unsigned timestamp = 0;
  bool marker = false;
  const uint8_t *payload = nullptr;
  unsigned payloadSize = 0;
};

class CDepacketizer
{
public:
  explicit CDepacketizer(unsigned clockRate) : clockRate(clockRate) {}
  virtual ~CDepacketizer() = default;
  CDepacketizer(const CDepacketizer &) = delete;
  CDepacketizer &operator=(const CDepacketizer &) = delete;

  virtual CodecKind GetCodecKind() const = 0;
  // The RTP clock rate of the track: the unit of every access unit's timestamp.
  unsigned GetClockRate() const { return this->clockRate; }

  // Takes one packet. False when the packet was refused (malformed, a packet kind the format
  // cannot carry here, or the previous packet again); a refused packet damages the unit it
  // belonged to as a loss does.
  bool PushPacket(const CDepacketizerPacket &packet);
  bool PushRtpPacket(const CRtpPacket &packet);
  // Packets were lost before the next one pushed.
  void ReportLoss() { this->lossReported = true; }
  // The end of the stream: a unit that only waits for a later packet is completed, one that
  // misses fragments is dropped and counted.
  void Flush();

  // The oldest completed unit, owned by the caller; null when none waits.
  CAccessUnit *TakeAccessUnit();
  bool HasAccessUnit() const { return !this->units.empty(); }

  // Units queued so far (taken or not), units dropped for lost or broken parts, packets refused.
  uint64_t GetDeliveredUnits() const { return this->deliveredUnits; }
  uint64_t GetDroppedUnits() const { return this->droppedUnits; }
  uint64_t GetRefusedPackets() const { return this->refusedPackets; }

protected:
  // One packet of the format; `lossBefore` says that packets were lost since the previous one.
  // Answers false for a refused packet.
  virtual bool ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore) = 0;
  // Completes or drops whatever waits for more packets.
  virtual void FlushPending() = 0;

  void EmitUnit(std::vector<uint8_t> &&data, unsigned timestamp, bool key);
  void CountDroppedUnit() { this->droppedUnits++; }

private:
  // True when the packet's sequence number is not the one after the previous packet's.
  bool IsGap(unsigned sequenceNumber) const;
  bool IsRepeat(unsigned sequenceNumber) const;

  unsigned clockRate;
  bool havePrevious = false;
  unsigned previousSequenceNumber = 0;
  bool lossReported = false;
  std::deque<std::unique_ptr<CAccessUnit>> units;
  uint64_t deliveredUnits = 0;
  uint64_t droppedUnits = 0;
  uint64_t refusedPackets = 0;
};
