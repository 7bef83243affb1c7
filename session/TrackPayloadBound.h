#pragma once

// The bound of a track's payload buffer between the worker and the host: when the host takes the
// bytes more slowly than they arrive, the buffer does not grow without end; the oldest bytes go,
// in whole transport stream packets when the payloads are made of them, and are counted so that
// the host sees the gap in the stream positions and the log says how much was lost.

#include "common/LinearBuffer.h"

#include <cstdint>

// The most payload bytes a track keeps for the host: at 20 Mbit/s more than 6 s of stream. The
// host's pull copies them out once more, so twice this is what a host that comes back late costs.
constexpr unsigned RTSP_TRACK_BUFFER_MAXIMUM = 16u << 20;
// An MPEG transport stream packet; its sync byte.
constexpr unsigned RTSP_TRACK_BUFFER_TS_PACKET = 188;
constexpr unsigned char RTSP_TRACK_BUFFER_TS_SYNC = 0x47;

class CTrackPayloadBound
{
public:
  // Appends the payload. When the buffer would pass the bound, a quarter of it (at least room for
  // the payload) is dropped from its front first: one large move now and then, not one per
  // payload. False when the buffer cannot take the payload (a refused allocation).
  bool Append(CLinearBuffer &buffer, const unsigned char *data, unsigned size);
  // Bytes dropped since the last call: the stream positions the host skips before the bytes
  // now at the front of the buffer.
  uint64_t TakeDropped();
  uint64_t GetDroppedTotal() const { return this->droppedTotal; }
  unsigned GetBound() const { return this->bound; }
  // A smaller bound, for tests of the dropping itself.
  void SetBound(unsigned value) { this->bound = value; }

private:
  unsigned DropSize(unsigned occupied, unsigned size) const;

  unsigned bound = RTSP_TRACK_BUFFER_MAXIMUM;
  // Every payload so far was a whole number of transport stream packets.
  bool transportStream = true;
  uint64_t droppedPending = 0;
  uint64_t droppedTotal = 0;
};
