#include "depacketizer/Depacketizer.h"

#include "rtp/RtpPacket.h"

namespace
{
constexpr unsigned kSequenceMask = 0xFFFF;
} // namespace

bool CDepacketizer::IsGap(unsigned sequenceNumber) const
{
  return this->havePrevious && sequenceNumber != ((this->previousSequenceNumber + 1) & kSequenceMask);
}

// Only the same number again: the caller's order is trusted, so any other step, even one that
// looks backwards (a source that restarted its numbering), is a gap the stream goes on after.
bool CDepacketizer::IsRepeat(unsigned sequenceNumber) const
{
  return this->havePrevious && sequenceNumber == this->previousSequenceNumber;
}

bool CDepacketizer::PushPacket(const CDepacketizerPacket &packet)
{
  const unsigned sequenceNumber = packet.sequenceNumber & kSequenceMask;
  if (IsRepeat(sequenceNumber))
  {
    this->refusedPackets++;
    return false;
  }
  const bool lossBefore = this->lossReported || IsGap(sequenceNumber);
  this->lossReported = false;
  this->havePrevious = true;
  this->previousSequenceNumber = sequenceNumber;
  CDepacketizerPacket checked = packet;
  if (checked.payload == nullptr)
    checked.payloadSize = 0;
  if (ProcessPacket(checked, lossBefore))
    return true;
  // The format has already damaged the unit the packet belonged to.
  this->refusedPackets++;
  return false;
}

bool CDepacketizer::PushRtpPacket(const CRtpPacket &packet)
{
  CDepacketizerPacket fields;
  fields.sequenceNumber = packet.GetSequenceNumber();
  fields.timestamp = packet.GetTimestamp();
  fields.marker = packet.IsMarker();
  // The whole payload: the MPEG classes' getters would skip the header this class reads.
  fields.payload = packet.CRtpPacket::GetPayload();
  fields.payloadSize = packet.CRtpPacket::GetPayloadSize();
  return PushPacket(fields);
}

void CDepacketizer::Flush()
{
  FlushPending();
}

CAccessUnit *CDepacketizer::TakeAccessUnit()
{
  if (this->units.empty())
    return nullptr;
  CAccessUnit *unit = this->units.front().release();
  this->units.pop_front();
  return unit;
}

void CDepacketizer::EmitUnit(std::vector<uint8_t> &&data, unsigned timestamp, bool key)
{
  if (data.empty())
    return;
  this->units.push_back(std::make_unique<CAccessUnit>(std::move(data), timestamp, key));
  this->deliveredUnits++;
}
