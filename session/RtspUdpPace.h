#pragma once

// When the worker reads the UDP sockets again after a pass that took datagrams. A stream sends
// its datagrams in bursts; waking for every burst costs more than the datagrams themselves, so the
// worker lets them gather in the sockets' buffers for a while and takes them with few receives.
// How long follows the rate measured over the last whole window: a fast stream is read again
// after 1 ms (its buffers would fill if it waited longer), a slower one after as long as a
// bounded amount of bytes takes to arrive, at most RTSP_UDP_PACE_MS.

#include "platform/Types.h"

#include <cstdint>

// A pass that took at least this many datagrams while the rate is not known yet, or any pass
// while the datagrams of the last RTSP_UDP_RATE_WINDOW_MS came at RTSP_UDP_FAST_RATE per second
// or more, means a rate at which the sockets' buffers fill the next batch within a millisecond.
constexpr unsigned RTSP_UDP_BURST_DATAGRAMS = 8;
constexpr DWORD RTSP_UDP_RATE_WINDOW_MS = 100;
constexpr unsigned RTSP_UDP_FAST_RATE = 2000;
// Below that rate the pause gathers at most RTSP_UDP_PACED_BYTES at the measured rate (a small
// part of what the sockets' buffers hold), for at most RTSP_UDP_PACE_MS; a pass that took more
// bytes means the rate went up, and the next pause is the short one.
constexpr DWORD RTSP_UDP_PACE_MS = 40;
constexpr unsigned RTSP_UDP_PACED_BYTES = 65536;

class CRtspUdpPace
{
public:
  // Milliseconds to wait before the next pass, after a pass at `now` (ticks) that took `taken`
  // datagrams of `takenBytes` bytes in all: 0 after a pass without any (the next datagram ends the
  // wait), 1 at a fast rate, after a burst while the rate is not known yet or after a pass beyond
  // the paced bytes, else the paced pause.
  DWORD Next(unsigned taken, unsigned takenBytes, DWORD now);
  // Whether the last whole window followed the one before it without a gap: its counts are the
  // stream's rate.
  bool IsRateKnown() const { return this->rateKnown; }

private:
  // Counts the pass into the window; true when the last whole window had the fast rate.
  bool CountAndCheckFast(unsigned taken, unsigned takenBytes, DWORD now);
  DWORD PacedPause() const;

  DWORD windowStart = 0;
  unsigned windowCount = 0;
  uint64_t windowBytes = 0;
  unsigned lastWindowCount = 0;
  uint64_t lastWindowBytes = 0;
  DWORD lastWindowLength = RTSP_UDP_RATE_WINDOW_MS;
  bool rateKnown = false;
};
