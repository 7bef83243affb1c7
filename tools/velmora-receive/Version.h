#pragma once

// What velmora-receive --version prints.

#include <string>

// Two lines: the program with its version, the commit it was built from and the build date
// ("velmora-receive 1.0.0 (commit 0123abc, built 2026-01-31)"), then the version text of the
// libcurl this process runs with, which is the one the plug-in uses.
std::string VersionText();
