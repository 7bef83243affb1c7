#pragma once

// The pause between two pulls of the plug-in. Each pull that finds data costs a wake-up and a
// pass over the plug-in's queues whatever it brings, so a steady stream is pulled at a moderate
// pace and each pull takes what gathered meanwhile (the plug-in's track buffers hold far more than
// a pause brings, even at hundreds of Mbit/s); a pull that brought a lot is followed at once by
// a short pause, so that a fast stream's buffer stays small. While nothing arrives the pause
// doubles, so that an idle stream costs next to nothing.

#include <chrono>
#include <cstdint>

class PullPause
{
public:
  static constexpr std::chrono::milliseconds kShortest{1};
  static constexpr std::chrono::milliseconds kSteady{40};
  static constexpr std::chrono::milliseconds kLongest{160};
  // A pull that brought this many bytes or more is followed by the shortest pause.
  static constexpr uint64_t kLargePull = 256u * 1024u;

  // The pause after a pull that brought `arrived` bytes: the shortest one after a large pull, the
  // steady one after any other data, else twice the last one, at most the longest.
  std::chrono::milliseconds Next(uint64_t arrived);

private:
  std::chrono::milliseconds last{0};
};
