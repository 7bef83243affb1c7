/*
 * Formats transfer figures and draws them on standard error at a limited rate. Update can be
 * called after every pull, since it returns before formatting until the interval has passed.
 * Finish has to come before other messages, because a line drawn in place has no line feed.
 */
#include "tools/velmora-receive/Progress.h"

#include "tools/velmora-receive/Stats.h"

#include <unistd.h>

#include <cstdio>

namespace
{
constexpr std::chrono::milliseconds kTerminalInterval(250);
constexpr std::chrono::milliseconds kPlainInterval(1000);
} // namespace

std::string FormatBytes(uint64_t bytes)
{
  const char *const units[] = {"kB", "MB", "GB", "TB"};
  if (bytes < 1000)
    return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1000.0;
  int unit = 0;
  // 1234567 becomes 1234.567, then 1.234567 and "1.23 MB". The unit limit keeps the index inside
  // the array.
  while (value >= 1000.0 && unit < 3)
  {
    value /= 1000.0;
    unit++;
  }
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f %s", value, units[unit]);
  return text;
}

std::string FormatProgress(uint64_t bytes, double seconds, int64_t estimate, const std::string &tracks)
{
  char text[160];
  std::snprintf(text, sizeof(text), "%s  %.1f s  %.2f Mbit/s", FormatBytes(bytes).c_str(), seconds,
                MegabitsPerSecond(bytes, seconds));
  std::string line = text;
  // Appended outside the fixed buffer, so a long label is not cut off.
  if (!tracks.empty())
    line += "  " + tracks;
  if (estimate > 0)
    line += "  length estimate " + FormatBytes(static_cast<uint64_t>(estimate));
  return line;
}

ProgressLine::ProgressLine(bool enabled) : enabled(enabled), terminal(isatty(STDERR_FILENO) == 1)
{
  // Counts as a draw, so a run shorter than one interval shows no progress.
  this->lastDraw = std::chrono::steady_clock::now();
}

void ProgressLine::Update(uint64_t bytes, double seconds, int64_t estimate, const std::string &tracks)
{
  if (!this->enabled)
    return;
  const auto now = std::chrono::steady_clock::now();
  if (now - this->lastDraw < (this->terminal ? kTerminalInterval : kPlainInterval))
    return;
  this->lastDraw = now;
  const std::string line = FormatProgress(bytes, seconds, estimate, tracks);
  // The escape sequence erases what a longer previous line left behind.
  if (this->terminal)
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
  else
    std::fprintf(stderr, "velmora-receive: %s\n", line.c_str());
  std::fflush(stderr);
  this->drawn = true;
}

void ProgressLine::Finish()
{
  if (this->enabled && this->terminal && this->drawn)
    std::fputc('\n', stderr);
  this->drawn = false;
}
