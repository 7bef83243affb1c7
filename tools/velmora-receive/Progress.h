#pragma once

// The progress line on standard error: redrawn in place at most 4 times a second on a terminal,
// one plain line a second otherwise.

#include <chrono>
#include <cstdint>
#include <string>

// "1.23 MB", "512 B": decimal units, like the rate.
std::string FormatBytes(uint64_t bytes);
// "1.23 MB  5.0 s  1.97 Mbit/s  video H264 + audio MPA  length estimate 2.10 MB": the tracks and
// the estimate only when known.
std::string FormatProgress(uint64_t bytes, double seconds, int64_t estimate, const std::string &tracks = "");

class ProgressLine
{
public:
  explicit ProgressLine(bool enabled);
  void Update(uint64_t bytes, double seconds, int64_t estimate, const std::string &tracks = "");
  // Ends a line drawn in place, so that what follows starts on its own line.
  void Finish();

private:
  bool enabled;
  bool terminal;
  bool drawn = false;
  std::chrono::steady_clock::time_point lastDraw;
};
