// The parts of velmora-receive that the tests call directly. The tool is one executable, so its
// sources are compiled here a second time, without its main() and without its own copy of the
// foundation (the tests link the project's libraries).

#include "tools/velmora-receive/FailureCause.cpp"
#include "tools/velmora-receive/Options.cpp"
#include "tools/velmora-receive/PluginLog.cpp"
#include "tools/velmora-receive/Progress.cpp"
#include "tools/velmora-receive/Stats.cpp"
#include "tools/velmora-receive/UrlCheck.cpp"
#include "tools/velmora-receive/SessionReport.cpp"
#include "tools/velmora-receive/Probe.cpp"
#include "tools/velmora-receive/PullPause.cpp"
