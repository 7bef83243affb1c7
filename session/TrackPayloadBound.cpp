#include "session/TrackPayloadBound.h"

namespace
{
bool IsTransportStreamPayload(const unsigned char *data, unsigned size)
{
  if (size == 0 || size % RTSP_TRACK_BUFFER_TS_PACKET != 0)
    return false;
  for (unsigned at = 0; at < size; at += RTSP_TRACK_BUFFER_TS_PACKET)
    if (data[at] != RTSP_TRACK_BUFFER_TS_SYNC)
      return false;
  return true;
}
} // namespace

unsigned CTrackPayloadBound::DropSize(unsigned occupied, unsigned size) const
{
  const uint64_t over = static_cast<uint64_t>(occupied) + size - this->bound;
  uint64_t drop = occupied / 4;
  if (drop < over)
    drop = over;
  // Whole packets: the host's stream stays aligned on them after the gap.
  const unsigned unit = this->transportStream ? RTSP_TRACK_BUFFER_TS_PACKET : 1;
  drop = (drop + unit - 1) / unit * unit;
  return (drop > occupied) ? occupied : static_cast<unsigned>(drop);
}

bool CTrackPayloadBound::Append(CLinearBuffer &buffer, const unsigned char *data, unsigned size)
{
  if (size == 0)
    return true;
  this->transportStream = this->transportStream && IsTransportStreamPayload(data, size);
  const unsigned occupied = buffer.OccupiedSize();
  if (static_cast<uint64_t>(occupied) + size > this->bound)
  {
    const unsigned drop = this->DropSize(occupied, size);
    buffer.Consume(drop);
    this->droppedPending += drop;
    this->droppedTotal += drop;
  }
  // The block grows by doubling, but never past the bound.
  const uint64_t doubled = 2 * static_cast<uint64_t>(buffer.GetSize());
  const unsigned target = (doubled > this->bound) ? this->bound : static_cast<unsigned>(doubled);
  return buffer.AppendGrowing(data, size, target) == size;
}

uint64_t CTrackPayloadBound::TakeDropped()
{
  const uint64_t dropped = this->droppedPending;
  this->droppedPending = 0;
  return dropped;
}
