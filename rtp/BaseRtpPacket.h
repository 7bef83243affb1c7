#pragma once

// The root of every packet class carried in an interleaved frame or a UDP datagram, RTP and
// RTCP alike, and the owning list of the packets of one frame.

#include "common/Collection.h"
#include "rtp/Octets.h"

constexpr unsigned RTP_PACKET_FLAG_NONE = 0x00000000u;
constexpr unsigned RTP_PACKET_FLAG_PADDING = 0x00000001u;

constexpr unsigned BASE_RTP_PACKET_TYPE_RTP = 1;
constexpr unsigned BASE_RTP_PACKET_TYPE_RTCP = 2;

class CBaseRtpPacket
{
public:
  CBaseRtpPacket();
  CBaseRtpPacket(const CBaseRtpPacket &) = delete;
  CBaseRtpPacket &operator=(const CBaseRtpPacket &) = delete;

  virtual ~CBaseRtpPacket();
  virtual unsigned GetVersion() const;
  virtual unsigned GetBaseType() const;
  // Octets the packet occupies in its frame.
  virtual unsigned GetSize() const;
  virtual unsigned GetPaddingSize() const;
  virtual bool IsPadding() const;
  virtual void Clear();
  // Clears, then reads the version and the padding bit of the first octet; false for no octets.
  virtual bool Parse(const unsigned char *data, unsigned length);

  bool IsSetFlags(unsigned mask) const { return (this->flags & mask) == mask; }

protected:
  unsigned flags;
  unsigned version;
  unsigned baseType;
  unsigned size;
  unsigned paddingSize;
};

class CBaseRtpPacketCollection : public CCollection<CBaseRtpPacket>
{
public:
  CBaseRtpPacketCollection() = default;
  ~CBaseRtpPacketCollection() override;

  // Packets are parsed, never copied: there is no copy to make.
  CBaseRtpPacket *CloneItem(CBaseRtpPacket *item) const override;

  // Removes the item at the index without destroying it: the caller owns it. Null for a bad index.
  CBaseRtpPacket *Detach(unsigned index);
};
