#pragma once

// A snapshot of what the reception of one track counted, for reports, statistics and log lines.

#include "platform/Types.h"

class CRtpReceptionStatistics
{
public:
  CRtpReceptionStatistics();

  // "lost %llu, late %llu, duplicate %llu, reordered %llu, foreign %llu" as a new string (task
  // allocator), null when memory runs out.
  wchar_t *AllocCountsText() const;
  // Whether any of the five counts is not 0.
  bool IsAnyCount() const;
  // Lost over (delivered + lost), in hundredths of a percent.
  unsigned GetLostBasisPoints() const;

  bool hasSource;
  unsigned source;
  uint64_t delivered;
  uint64_t lost;
  uint64_t late;
  uint64_t duplicate;
  uint64_t reordered;
  uint64_t foreign;
  uint64_t restarts;
  uint64_t expected;
  uint64_t received;
  unsigned extendedHighestSequenceNumber;
  // In RTP timestamp units, and in microseconds.
  unsigned jitter;
  unsigned jitterMicroseconds;
};
