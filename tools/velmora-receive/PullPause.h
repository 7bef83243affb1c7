#pragma once

// The pause between two pulls of the plug-in: short while data comes, doubling while nothing
// arrives, so that an idle or slow stream costs next to nothing and a busy one is pulled often
// enough to keep its buffer small.

#include <chrono>

class PullPause
{
public:
  static constexpr std::chrono::milliseconds kShortest{1};
  static constexpr std::chrono::milliseconds kLongest{20};

  // The pause after a pull that brought `arrived` bytes: the shortest one after data, else twice
  // the last one, at most the longest.
  std::chrono::milliseconds Next(bool arrived);

private:
  std::chrono::milliseconds last{0};
};
