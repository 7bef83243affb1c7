#pragma once

// The progress line on standard error: redrawn in place at most 4 times a second on a terminal,
// one plain line a second otherwise.

#include <chrono>
#include <cstdint>
#include <string>

// "1.23 MB", "512 B": decimal units, like the rate.
std::string FormatBytes(uint64_t bytes);
std::string FormatProgress(uint64_t bytes, double seconds, int64_t estimate);

class ProgressLine
{
public:
  explicit ProgressLine(bool enabled);
  void Update(uint64_t bytes, double seconds, int64_t estimate);
  // Ends a line drawn in place, so that what follows starts on its own line.
  void Finish();

private:
  bool enabled;
  bool terminal;
  bool drawn = false;
  std::chrono::steady_clock::time_point lastDraw;
};
