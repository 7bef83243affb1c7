// Fuzz target: CInterleavedPacket::Parse with every RTP and RTCP packet class.

#include "fuzz/InterleavedPacketChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  return fuzzchecks::RunFuzzInput(fuzzchecks::interleaved::Check, data, size);
}
