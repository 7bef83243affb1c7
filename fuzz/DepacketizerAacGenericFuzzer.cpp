// Fuzz target: the AacGeneric depacketizer on a run of packets.

#include "fuzz/DepacketizerChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  return fuzzchecks::RunFuzzInput(fuzzchecks::depacketizer::CheckAacGeneric, data, size);
}
