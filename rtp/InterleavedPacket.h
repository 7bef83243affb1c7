#pragma once

// One interleaved binary frame: '$', a channel octet, a 16-bit big-endian length, then that many
// octets holding one RTP packet or a compound of RTCP packets. UDP datagrams are given the same
// 4-octet header so that one parser serves both paths.

#include "rtp/BaseRtpPacket.h"

constexpr unsigned INTERLEAVED_PACKET_HEADER_SIZE = 4;
constexpr unsigned char INTERLEAVED_PACKET_MAGIC = '$';

class CInterleavedPacket
{
public:
  CInterleavedPacket();
  ~CInterleavedPacket();
  CInterleavedPacket(const CInterleavedPacket &) = delete;
  CInterleavedPacket &operator=(const CInterleavedPacket &) = delete;

  // Octets of the whole frame, header included; 0 when no frame was parsed.
  unsigned GetSize() const { return this->size; }
  // The channel octet; all bits set when no frame was parsed.
  unsigned GetChannel() const { return this->channel; }
  CBaseRtpPacketCollection *GetPackets() { return &this->packets; }
  const CBaseRtpPacketCollection *GetPackets() const { return &this->packets; }

  // Parses the one frame at the start of the octets (length may cover more than one frame).
  // Returns the frame size; 0 when the octets do not start with '$'; the "more data" code
  // HRESULT_FROM_WIN32(ERROR_MORE_DATA) while the frame is incomplete; E_POINTER for null data;
  // E_OUTOFMEMORY when a packet of the frame could not be made (no class accepted its octets, or
  // memory ran out). Every result but the frame size leaves the object empty.
  HRESULT Parse(const unsigned char *data, unsigned length);

private:
  void Reset();
  HRESULT ParsePackets(const unsigned char *data);

  unsigned size;
  unsigned channel;
  CBaseRtpPacketCollection packets;
  // The packets of earlier parses, kept for the next ones: frame after frame of the same kind
  // costs no allocation.
  CBaseRtpPacketCollection spares;
};
