/*
 * Reads the leaving sources of a goodbye packet into an owned list, followed by an optional reason
 * text. Parse runs ParseHeader before ParseGoodbye, which needs its count and payload, and clears
 * everything if either fails.
 */
#include "rtp/GoodbyeRtcpPacket.h"

#include <memory>
#include <new>

CGoodbyeRtcpPacket::CGoodbyeRtcpPacket() : reason(nullptr)
{
}

CGoodbyeRtcpPacket::~CGoodbyeRtcpPacket()
{
  FreeAndClear(this->reason);
}

void CGoodbyeRtcpPacket::Clear()
{
  CRtcpPacket::Clear();
  FreeAndClear(this->reason);
  this->identifiers.Clear();
}

bool CGoodbyeRtcpPacket::Parse(const unsigned char *data, unsigned length)
{
  if (length < 2 || data == nullptr || data[1] != GOODBYE_RTCP_PACKET_TYPE || !this->ParseHeader(data, length) ||
      !this->ParseGoodbye())
  {
    this->Clear();
    return false;
  }
  return true;
}

bool CGoodbyeRtcpPacket::ParseGoodbye()
{
  // With a count of 2 the identifiers take 8 octets; in a 16-octet payload the reason length is
  // then at offset 8 and its text starts at 9.
  unsigned position = 4 * this->count;
  if (position > this->payloadSize)
    return false;
  for (unsigned i = 0; i < this->count; i++)
  {
    std::unique_ptr<CIdentifier> identifier(new (std::nothrow) CIdentifier());
    if (identifier == nullptr)
      return false;
    identifier->SetIdentifier(ReadUInt32(this->payload + 4 * i));
    // The pointer is released only after Add succeeds; until then the unique_ptr frees the
    // identifier on a failed return.
    if (!this->identifiers.Add(identifier.get()))
      return false;
    identifier.release();
  }
  if (position == this->payloadSize)
    return true;

  // A length octet and the reason text; the octets after it only pad to a 32-bit boundary.
  const unsigned reasonLength = this->payload[position++];
  // Position is at most payloadSize here, so the subtraction cannot wrap.
  if (reasonLength == 0 || reasonLength > this->payloadSize - position)
    return false;
  this->reason = OctetsToWide(this->payload + position, reasonLength);
  if (this->reason == nullptr)
    return false;
  this->flags |= GOODBYE_RTCP_PACKET_FLAG_REASON;
  return true;
}

const CIdentifierCollection *CGoodbyeRtcpPacket::GetIdentifiers() const
{
  return &this->identifiers;
}

const wchar_t *CGoodbyeRtcpPacket::GetReason() const
{
  return this->reason;
}

bool CGoodbyeRtcpPacket::IsReason() const
{
  return this->IsSetFlags(GOODBYE_RTCP_PACKET_FLAG_REASON);
}
