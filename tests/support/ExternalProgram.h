#pragma once

// Runs a program of the system (ffmpeg, ffprobe, gst-launch-1.0) to its end for the end-to-end
// tests: its own process group, standard output and error into files, killed (the whole
// group) when it outlives its time.

#include <chrono>
#include <string>
#include <vector>

namespace testsupport
{
struct ProgramResult
{
  bool started = false;
  int exitCode = -1; // -1: killed after the time-out, or ended by a signal
  std::string out;
  std::string err;
};

// The program is looked up on PATH; environment adds NAME=VALUE entries to this process's own.
ProgramResult RunProgram(const std::vector<std::string> &arguments, const std::vector<std::string> &environment = {},
                         std::chrono::milliseconds timeout = std::chrono::milliseconds(180000));
} // namespace testsupport
