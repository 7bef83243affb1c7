/*
 * Adapts the wait between pulls from one remembered pause, where zero means that none was given
 * yet.
 */
#include "tools/velmora-receive/PullPause.h"

#include <algorithm>

std::chrono::milliseconds PullPause::Next(uint64_t arrived)
{
  using std::chrono::milliseconds;
  if (this->last.count() == 0)
    this->last = kFirst;
  else if (arrived == 0)
    this->last = std::min(this->last * 2, kLongest);
  else
  {
    // Rounded up, so that a pause of 1 ms can grow again.
    const uint64_t scaled = (static_cast<uint64_t>(this->last.count()) * kTargetPull + arrived - 1) / arrived;
    // 40 ms and 131072 bytes give 20 ms.
    this->last = milliseconds(static_cast<long>(std::min<uint64_t>(scaled, kLongest.count())));
  }
  this->last = std::max(this->last, kShortest);
  return this->last;
}
