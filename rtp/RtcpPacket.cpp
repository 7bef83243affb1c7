/*
 * Reads and checks the header shared by RTCP packets and keeps a copy of the payload for the
 * derived classes to split. A false return from ParseHeader can leave some fields filled, so the
 * derived Parse has to call Clear.
 */
#include "rtp/RtcpPacket.h"

CRtcpPacket::CRtcpPacket() : count(RTP_VALUE_NOT_SET), packetType(RTP_VALUE_NOT_SET), payload(nullptr), payloadSize(0)
{
}

CRtcpPacket::~CRtcpPacket()
{
  FreeAndClear(this->payload);
}

void CRtcpPacket::Clear()
{
  CBaseRtpPacket::Clear();
  this->count = RTP_VALUE_NOT_SET;
  this->packetType = RTP_VALUE_NOT_SET;
  FreeAndClear(this->payload);
  this->payloadSize = 0;
}

bool CRtcpPacket::ParseHeader(const unsigned char *data, unsigned length)
{
  if (data == nullptr || length < RTCP_PACKET_HEADER_SIZE || !CBaseRtpPacket::Parse(data, length))
    return false;
  if (this->version != RTCP_PACKET_VERSION)
    return false;
  this->count = data[0] & 0x1F;
  this->packetType = data[1];
  // The length field counts 32-bit words less one: 7 gives 4 * 7 + 4 = 32 octets. Octets beyond
  // that are left for the next packet.
  this->size = 4 * ReadUInt16(data + 2) + RTCP_PACKET_HEADER_SIZE;
  if (this->size > length)
    return false;
  if (this->IsPadding())
  {
    // The last octet of the packet counts the padding octets, itself included, so it is never 0.
    this->paddingSize = data[this->size - 1];
    if (this->paddingSize == 0 || this->size < this->paddingSize + RTCP_PACKET_HEADER_SIZE)
      return false;
  }
  // paddingSize is subtracted with or without the padding flag, so it has to be 0 when the flag is
  // clear.
  this->payloadSize = this->size - RTCP_PACKET_HEADER_SIZE - this->paddingSize;
  if (!ReplaceOctets(this->payload, data + RTCP_PACKET_HEADER_SIZE, this->payloadSize))
    return false;
  this->baseType = BASE_RTP_PACKET_TYPE_RTCP;
  return true;
}

unsigned CRtcpPacket::GetCount() const
{
  return this->count;
}

unsigned CRtcpPacket::GetPacketType() const
{
  return this->packetType;
}

const unsigned char *CRtcpPacket::GetPayload() const
{
  return this->payload;
}

unsigned CRtcpPacket::GetPayloadSize() const
{
  return this->payloadSize;
}
