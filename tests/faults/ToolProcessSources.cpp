// velmora-receive run as a child, as the tool tests run it; compiled here a second time so that
// this test program stands on its own.

#include "tools/ToolProcess.cpp"
