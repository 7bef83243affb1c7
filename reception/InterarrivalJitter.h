#pragma once

// The interarrival jitter of one source: the mean deviation of the spacing of arrivals from
// the spacing of the packets' RTP timestamps, smoothed over 16 packets, in timestamp units.

#include "platform/Types.h"

class CInterarrivalJitter
{
public:
  CInterarrivalJitter();

  // The timestamp clock of the payload (Hz); a clock of 0 leaves the jitter at 0.
  void SetClockRate(unsigned clockRate);
  unsigned GetClockRate() const { return this->clockRate; }
  void Reset();

  // A packet with that RTP timestamp arrived at tick now (milliseconds).
  void Update(unsigned rtpTimestamp, DWORD now);

  // In timestamp units, as a reception report carries it.
  unsigned GetJitter() const { return this->scaledJitter >> 4; }
  // In microseconds, for people.
  unsigned GetJitterMicroseconds() const;

private:
  unsigned clockRate;
  bool hasTransit;
  unsigned transit;
  unsigned scaledJitter;
};
