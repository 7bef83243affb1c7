#include "session/RtspUdpPace.h"

DWORD CRtspUdpPace::Next(unsigned taken, unsigned takenBytes, DWORD now)
{
  if (taken == 0)
    return 0;
  if (this->CountAndCheckFast(taken, takenBytes, now))
    return 1;
  if (!this->rateKnown)
    return (taken >= RTSP_UDP_BURST_DATAGRAMS) ? 1 : 0;
  if (takenBytes > RTSP_UDP_PACED_BYTES)
    return 1;
  return this->PacedPause();
}

bool CRtspUdpPace::CountAndCheckFast(unsigned taken, unsigned takenBytes, DWORD now)
{
  const DWORD elapsed = now - this->windowStart;
  if (elapsed >= RTSP_UDP_RATE_WINDOW_MS)
  {
    // A window without any pass that took datagrams counts as none, and the rate is not known.
    this->rateKnown = elapsed < 2 * RTSP_UDP_RATE_WINDOW_MS;
    this->lastWindowCount = this->rateKnown ? this->windowCount : 0;
    this->lastWindowBytes = this->rateKnown ? this->windowBytes : 0;
    this->lastWindowLength = elapsed;
    this->windowCount = 0;
    this->windowBytes = 0;
    this->windowStart = now;
  }
  this->windowCount += taken;
  this->windowBytes += takenBytes;
  // A window ends at the first pass after its length: the rate is taken over how long it lasted.
  return uint64_t{this->lastWindowCount} * 1000 >= uint64_t{RTSP_UDP_FAST_RATE} * this->lastWindowLength;
}

DWORD CRtspUdpPace::PacedPause() const
{
  if (this->lastWindowBytes == 0)
    return RTSP_UDP_PACE_MS;
  const uint64_t pause = uint64_t{RTSP_UDP_PACED_BYTES} * this->lastWindowLength / this->lastWindowBytes;
  if (pause < 1)
    return 1;
  return (pause > RTSP_UDP_PACE_MS) ? RTSP_UDP_PACE_MS : static_cast<DWORD>(pause);
}
