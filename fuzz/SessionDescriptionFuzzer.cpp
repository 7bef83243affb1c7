// Fuzz target: CSessionDescription::Parse on a DESCRIBE body.

#include "fuzz/SessionDescriptionChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  return fuzzchecks::RunFuzzInput(fuzzchecks::sessiondescription::Check, data, size);
}
