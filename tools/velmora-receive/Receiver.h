#pragma once

// One run of velmora-receive: load the plug-in, check the URL, start, pull until a limit, a
// signal or the end of the stream, reopen after a failed start or a stall, and report.

#include "tools/velmora-receive/Options.h"

// The process exit code: 0 done, 1 the output cannot be written, 2 URL refused, 3 could not
// start after all attempts, 4 stream stalled after all attempts, 5 bytes were dropped while
// --strict was given.
int RunReceiver(const ReceiveOptions &options);
