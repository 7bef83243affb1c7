// velmora-receive: pulls an RTSP stream through the Velmora RTSP plug-in, as the host does.

#include "tools/velmora-receive/Options.h"
#include "tools/velmora-receive/Receiver.h"
#include "tools/velmora-receive/Version.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // From here on ps and /proc/PID/cmdline show "***" for a password in a URL.
  HidePasswordsInArguments(argc, argv);
  const ParsedArguments parsed = ParseArguments(arguments);
  if (!parsed.ok)
  {
    std::fprintf(stderr, "velmora-receive: %s\n\n%s", parsed.error.c_str(), HelpText());
    return 1;
  }
  if (parsed.options.help)
  {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  if (parsed.options.version)
  {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  return RunReceiver(parsed.options);
}
