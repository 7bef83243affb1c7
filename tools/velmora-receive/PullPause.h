#pragma once

// The pause between two pulls of the plug-in. Each pull costs a wake-up and a pass over the
// plug-in's queues whatever it brings, so the pause aims at pulls of about kTargetPull bytes: it
// grows while pulls bring less and shrinks when they bring more, between the shortest and the
// longest pause. A slow stream is pulled a few times a second, a fast one every millisecond (its
// buffer stays small; the plug-in's track buffers hold far more than the longest pause brings at
// tens of Mbit/s). While nothing arrives the pause doubles, so that an idle stream costs next to
// nothing.

#include <chrono>
#include <cstdint>

class PullPause
{
public:
  static constexpr std::chrono::milliseconds kShortest{1};
  static constexpr std::chrono::milliseconds kFirst{40};
  static constexpr std::chrono::milliseconds kLongest{100};
  static constexpr uint64_t kTargetPull = 64u * 1024u;

  // The pause after a pull that brought `arrived` bytes: the first pause, then the last one
  // scaled by kTargetPull / arrived (twice the last one after a pull of nothing), within the
  // shortest and the longest.
  std::chrono::milliseconds Next(uint64_t arrived);

private:
  std::chrono::milliseconds last{0};
};
