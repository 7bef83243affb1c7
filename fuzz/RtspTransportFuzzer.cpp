// Fuzz target: the Transport header, received and written.

#include "fuzz/RtspTransportChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  return fuzzchecks::RunFuzzInput(fuzzchecks::rtsptransport::Check, data, size);
}
