#pragma once

// The figures of one run and their JSON form (--stats).

#include <cstdint>
#include <string>

struct ReceiveStats
{
  std::string url; // as given; shown with its password masked
  int exitCode = 0;
  uint64_t bytes = 0;
  uint64_t packets = 0;
  double seconds = 0;
  bool endOfStream = false;
  bool finalLengthKnown = false;
  int64_t finalLength = 0;
  unsigned attempts = 0;
  std::string error; // empty: none
};

// The URL with the password of "scheme://user:password@" shown as "***".
std::string MaskPassword(const std::string &text);

double MegabitsPerSecond(uint64_t bytes, double seconds);

// One JSON object on one line, with a final newline.
std::string FormatStatsJson(const ReceiveStats &stats);
