#include "tools/velmora-receive/PullPause.h"

#include <algorithm>

std::chrono::milliseconds PullPause::Next(bool arrived)
{
  if (arrived || this->last.count() == 0)
    this->last = kShortest;
  else
    this->last = std::min(this->last * 2, kLongest);
  return this->last;
}
