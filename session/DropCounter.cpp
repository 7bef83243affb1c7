#include "session/DropCounter.h"

bool CDropCounter::Add(DWORD now)
{
  this->total++;
  if (this->total == 1)
  {
    // The first drop is reported in full by the caller; the interval starts with it.
    this->lastReportTicks = now;
    return true;
  }
  this->unreported++;
  return false;
}

bool CDropCounter::TakeDue(DWORD now, unsigned &sinceLastReport, uint64_t &totalSoFar)
{
  // Tick counts wrap; the unsigned difference is still the elapsed time.
  if (this->unreported == 0 || static_cast<DWORD>(now - this->lastReportTicks) < this->intervalMs)
    return false;
  this->lastReportTicks = now;
  return this->TakePending(sinceLastReport, totalSoFar);
}

bool CDropCounter::TakePending(unsigned &sinceLastReport, uint64_t &totalSoFar)
{
  if (this->unreported == 0)
    return false;
  sinceLastReport = this->unreported;
  totalSoFar = this->total;
  this->unreported = 0;
  return true;
}
