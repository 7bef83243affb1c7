/*
 * Reads a source description packet in three steps: the type octet is checked, the base class
 * reads the common header, and the payload is cut into chunks lying back to back. A failure at any
 * step clears the whole packet, so no partly filled chunk list is left.
 */
#include "rtp/SourceDescriptionRtcpPacket.h"

#include <memory>
#include <new>

CSourceDescriptionRtcpPacket::~CSourceDescriptionRtcpPacket() = default;

void CSourceDescriptionRtcpPacket::Clear()
{
  CRtcpPacket::Clear();
  this->chunks.Clear();
}

bool CSourceDescriptionRtcpPacket::Parse(const unsigned char *data, unsigned length)
{
  // The length and null tests must come before data[1] is read, and ParseHeader before
  // ParseChunks, which works on the payload.
  if (length < 2 || data == nullptr || data[1] != SOURCE_DESCRIPTION_RTCP_PACKET_TYPE ||
      !this->ParseHeader(data, length) || !this->ParseChunks())
  {
    this->Clear();
    return false;
  }
  return true;
}

bool CSourceDescriptionRtcpPacket::ParseChunks()
{
  // The count field is not compared with the chunks found: they are read until the payload ends.
  unsigned position = 0;
  while (position < this->payloadSize)
  {
    std::unique_ptr<CSourceDescriptionChunk> chunk(new (std::nothrow) CSourceDescriptionChunk());
    if (chunk == nullptr || !chunk->Parse(this->payload + position, this->payloadSize - position))
      return false;
    position += chunk->GetSize();
    // The chunk is released only after Add succeeds; until then the unique_ptr still frees it on
    // return.
    if (!this->chunks.Add(chunk.get()))
      return false;
    chunk.release();
  }
  return true;
}
