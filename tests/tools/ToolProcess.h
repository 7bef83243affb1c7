#pragma once

// velmora-receive run as a child process by the tests: its own process group, standard output
// and standard error into files, stopped (the whole group) when the object goes.

#include "support/TestSupport.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ToolResult
{
  int exitCode = -1; // -1: did not end in time (then killed) or died by a signal
  std::string out;
  std::string err;
};

class ToolProcess
{
public:
  explicit ToolProcess(const std::vector<std::string> &arguments);
  ~ToolProcess();
  ToolProcess(const ToolProcess &) = delete;
  ToolProcess &operator=(const ToolProcess &) = delete;

  bool Started() const { return this->pid > 0 || this->finished; }
  pid_t Pid() const { return this->pid; }
  void Signal(int number);
  // Waits for the end; on a timeout the group is killed and the exit code is -1.
  ToolResult Wait(std::chrono::milliseconds timeout);

private:
  testsupport::TemporaryFolder folder;
  std::string outPath;
  std::string errPath;
  pid_t pid = -1;
  bool finished = false;
};

// Runs the tool to its end.
ToolResult RunTool(const std::vector<std::string> &arguments,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(120000));

std::string ToolPath();

// A loopback TCP port that nothing listens on at the moment of the call.
int UnusedLoopbackPort();
