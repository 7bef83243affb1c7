#pragma once

// Counts dropped input of one kind (bad frames, datagrams from strangers, ...) so that a stream
// full of it logs a handful of lines, not one per packet: the first drop is reported in full, the
// later ones as a count at most once per interval.

#include "platform/Types.h"

#include <cstdint>

class CDropCounter
{
public:
  explicit CDropCounter(DWORD intervalMs = 1000) : intervalMs(intervalMs) {}

  // Counts one drop at tick `now`; true for the very first one, which the caller logs in full.
  bool Add(DWORD now);
  // True when drops counted since the last report should be reported now: there are some and the
  // interval since the last report has passed. Gives their number and the total so far, and
  // starts a new interval.
  bool TakeDue(DWORD now, unsigned &sinceLastReport, uint64_t &total);
  // Like TakeDue without the interval: for the report at the end of a run.
  bool TakePending(unsigned &sinceLastReport, uint64_t &total);

private:
  DWORD intervalMs;
  DWORD lastReportTicks = 0;
  unsigned unreported = 0;
  uint64_t total = 0;
};
