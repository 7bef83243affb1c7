// Fuzz target: CRtspResponse::Parse (status line, headers through the typed header factory, body).

#include "fuzz/RtspResponseChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  return fuzzchecks::RunFuzzInput(fuzzchecks::rtspresponse::Check, data, size);
}
