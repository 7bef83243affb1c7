#include "tools/velmora-receive/PullPause.h"

#include <algorithm>

std::chrono::milliseconds PullPause::Next(uint64_t arrived)
{
  if (arrived >= kLargePull)
    this->last = kShortest;
  else if (arrived > 0 || this->last.count() == 0)
    this->last = kSteady;
  else
    this->last = std::min(std::max(this->last * 2, kSteady), kLongest);
  return this->last;
}
