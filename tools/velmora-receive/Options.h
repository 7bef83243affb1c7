#pragma once

// The command line of velmora-receive: what to pull, where to put it, when to stop, and the
// configuration parameters handed to the plug-in.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using ParameterList = std::vector<std::pair<std::string, std::string>>;

struct ReceiveOptions
{
  std::string url;            // as given, or from the environment variable named by --url-env
  std::string output;        // empty: count and drop; "-": standard output
  double durationSeconds = 0; // 0: no limit
  uint64_t byteLimit = 0;     // 0: no limit
  ParameterList parameters;   // configuration for the plug-in, one entry per key
  std::string logDir;         // empty: the logger's own data folder
  std::string statsPath;      // empty: none; "-": standard error
  std::string pluginPath;     // empty: the plug-in built beside the tool
  bool quiet = false;
  bool strict = false;        // bytes dropped because the output was too slow fail the run
  bool help = false;
  bool version = false;
  bool probe = false; // describe what the server offers, set up nothing
};

struct ParsedArguments
{
  bool ok = false;
  ReceiveOptions options;
  std::string error; // why the command line was refused
};

// Reads the arguments after the program name.
ParsedArguments ParseArguments(const std::vector<std::string> &arguments);

// Sets the four transport preference keys from a comma list of interleaved, udp, tcp and
// multicast: the named kinds get 0, 1, ... in the order named, the others follow in their
// default order. False, with the reason, for an empty, unknown or repeated name.
bool SetTransportPreferences(const std::string &list, ParameterList &parameters, std::string &error);

// Adds the key or replaces its value; keys are compared ignoring case, as the plug-in does.
void SetParameter(ParameterList &parameters, const std::string &key, const std::string &value);

// Rewrites the program's argument memory (what /proc/PID/cmdline and ps show) with the password
// of every URL in it shown as "***". The arguments must have been copied before.
void HidePasswordsInArguments(int argc, char **argv);

const char *HelpText();
