/*
 * Splits one framed block into its packets and recycles packet objects between parses. Parse first
 * resets, which moves the old packets to the spares, then checks the frame header and lets
 * ParsePackets walk the contents, drawing on those spares.
 */
#include "rtp/InterleavedPacket.h"

#include "rtp/BaseRtpPacketFactory.h"

CInterleavedPacket::CInterleavedPacket() : size(0), channel(RTP_VALUE_NOT_SET)
{
}

CInterleavedPacket::~CInterleavedPacket() = default;

namespace
{
// Spares kept at most: a frame holds one RTP packet or a few RTCP packets.
constexpr unsigned kMaximumSpares = 16;
} // namespace

void CInterleavedPacket::Reset()
{
  this->size = 0;
  this->channel = RTP_VALUE_NOT_SET;
  while (this->packets.Count() > 0)
  {
    // Taking the last item avoids shifting the others. Detach hands over ownership, so a packet
    // the spares do not take must be deleted here.
    CBaseRtpPacket *packet = this->packets.Detach(this->packets.Count() - 1);
    if (this->spares.Count() >= kMaximumSpares || !this->spares.Add(packet))
      delete packet;
  }
}

HRESULT CInterleavedPacket::Parse(const unsigned char *data, unsigned length)
{
  this->Reset();
  if (data == nullptr)
    return E_POINTER;
  if (length < INTERLEAVED_PACKET_HEADER_SIZE)
    return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
  if (data[0] != INTERLEAVED_PACKET_MAGIC)
    return 0;
  // The length field excludes the header: a field of 16 gives a frame of 20 octets. A field of 0
  // is a valid frame of 4 with no packets.
  const unsigned frameSize = ReadUInt16(data + 2) + INTERLEAVED_PACKET_HEADER_SIZE;
  if (frameSize > length)
    return HRESULT_FROM_WIN32(ERROR_MORE_DATA);

  this->channel = data[1];
  // Must be set before ParsePackets, whose loop is bounded by it.
  this->size = frameSize;
  const HRESULT result = this->ParsePackets(data);
  if (FAILED(result))
  {
    this->Reset();
    return result;
  }
  return static_cast<HRESULT>(this->size);
}

HRESULT CInterleavedPacket::ParsePackets(const unsigned char *data)
{
  CBaseRtpPacketFactory factory;
  unsigned position = INTERLEAVED_PACKET_HEADER_SIZE;
  while (position < this->size)
  {
    unsigned consumed = 0;
    // The limit is the rest of this frame, not of the buffer, so a packet cannot run into the next
    // frame.
    CBaseRtpPacket *packet = factory.CreateBaseRtpPacket(data + position, this->size - position, &consumed, &this->spares);
    // A packet always occupies at least its header; the check keeps the loop finite whatever a
    // packet class answers.
    if (packet == nullptr || consumed == 0)
    {
      delete packet;
      return E_OUTOFMEMORY;
    }
    if (!this->packets.Add(packet))
    {
      delete packet;
      return E_OUTOFMEMORY;
    }
    position += consumed;
  }
  return S_OK;
}
