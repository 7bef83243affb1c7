/*
 * Holds the state common to RTP and RTCP packets and the list operations that hand packets over.
 * Derived classes build on Clear and on the flags word, to which they add bits of their own.
 */
#include "rtp/BaseRtpPacket.h"

CBaseRtpPacket::CBaseRtpPacket()
  : flags(RTP_PACKET_FLAG_NONE), version(RTP_VALUE_NOT_SET), baseType(RTP_VALUE_NOT_SET),
    size(RTP_VALUE_NOT_SET), paddingSize(0)
{
}

CBaseRtpPacket::~CBaseRtpPacket() = default;

unsigned CBaseRtpPacket::GetVersion() const
{
  return this->version;
}

unsigned CBaseRtpPacket::GetBaseType() const
{
  return this->baseType;
}

unsigned CBaseRtpPacket::GetSize() const
{
  return this->size;
}

unsigned CBaseRtpPacket::GetPaddingSize() const
{
  return this->paddingSize;
}

bool CBaseRtpPacket::IsPadding() const
{
  return this->IsSetFlags(RTP_PACKET_FLAG_PADDING);
}

void CBaseRtpPacket::Clear()
{
  this->flags = RTP_PACKET_FLAG_NONE;
  this->version = RTP_VALUE_NOT_SET;
  this->baseType = RTP_VALUE_NOT_SET;
  this->size = RTP_VALUE_NOT_SET;
  this->paddingSize = 0;
}

bool CBaseRtpPacket::Parse(const unsigned char *data, unsigned length)
{
  // Refused input returns before Clear, so the earlier values stay.
  if (data == nullptr || length == 0)
    return false;
  // Clear is virtual, so this also resets the fields of the derived class.
  this->Clear();
  // The top two bits are the version: a first octet of 0xA0 gives version 2 with padding set.
  this->version = data[0] >> 6;
  if ((data[0] & 0x20) != 0)
    this->flags |= RTP_PACKET_FLAG_PADDING;
  return true;
}

CBaseRtpPacketCollection::~CBaseRtpPacketCollection()
{
  this->Clear();
}

CBaseRtpPacket *CBaseRtpPacketCollection::CloneItem(CBaseRtpPacket *) const
{
  return nullptr;
}

CBaseRtpPacket *CBaseRtpPacketCollection::Detach(unsigned index)
{
  if (index >= this->count)
    return nullptr;
  CBaseRtpPacket *item = this->items[index];
  // Closes the gap in order: detaching index 0 of A, B, C leaves B, C and a null slot.
  for (unsigned i = index; i + 1 < this->count; i++)
    this->items[i] = this->items[i + 1];
  this->count--;
  this->items[this->count] = nullptr;
  return item;
}
