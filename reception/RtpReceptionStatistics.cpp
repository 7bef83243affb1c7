/*
 * Holds the counters of one track as plain values, zero until filled in, and derives a log text
 * and a rounded loss rate from them.
 */
#include "reception/RtpReceptionStatistics.h"

#include "common/StringHelpers.h"

CRtpReceptionStatistics::CRtpReceptionStatistics()
  : hasSource(false), source(0), delivered(0), lost(0), late(0), duplicate(0), reordered(0), foreign(0), restarts(0),
    expected(0), received(0), extendedHighestSequenceNumber(0), jitter(0), jitterMicroseconds(0)
{
}

wchar_t *CRtpReceptionStatistics::AllocCountsText() const
{
  // The casts match %llu exactly, as variable arguments are not converted to the format.
  return AllocFormatted(L"lost %llu, late %llu, duplicate %llu, reordered %llu, foreign %llu",
                        static_cast<unsigned long long>(this->lost), static_cast<unsigned long long>(this->late),
                        static_cast<unsigned long long>(this->duplicate), static_cast<unsigned long long>(this->reordered),
                        static_cast<unsigned long long>(this->foreign));
}

bool CRtpReceptionStatistics::IsAnyCount() const
{
  return (this->lost | this->late | this->duplicate | this->reordered | this->foreign) != 0;
}

unsigned CRtpReceptionStatistics::GetLostBasisPoints() const
{
  const uint64_t total = this->delivered + this->lost;
  if (total == 0)
    return 0;
  // Adding half the total rounds to nearest: 2 lost and 1 delivered give 20001 / 3 = 6667. An
  // empty total returned earlier, avoiding a division by zero.
  return static_cast<unsigned>((this->lost * 10000 + total / 2) / total);
}
