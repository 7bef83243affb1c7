/*
 * Keeps the chunks of one packet in a collection that Parse fills and Clear empties.
 */
#pragma once

// RTCP source description (packet type 202): one chunk per described source.

#include "rtp/RtcpPacket.h"
#include "rtp/SourceDescriptionChunk.h"

constexpr unsigned SOURCE_DESCRIPTION_RTCP_PACKET_TYPE = 202;

class CSourceDescriptionRtcpPacket : public CRtcpPacket
{
public:
  CSourceDescriptionRtcpPacket() = default;
  ~CSourceDescriptionRtcpPacket() override;

  void Clear() override;
  bool Parse(const unsigned char *data, unsigned length) override;

  // Points at the packet's own member: it must not outlive the packet, and Clear empties what it
  // shows.
  const CSourceDescriptionChunkCollection *GetChunks() const { return &this->chunks; }

protected:
  CSourceDescriptionChunkCollection chunks;

private:
  bool ParseChunks();
};
