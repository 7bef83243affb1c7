#pragma once

// The fuzz targets by the name of their folders below fuzz/corpus/, with
// the check each runs on one input.

#include "fuzz/InterleavedPacketChecks.h"
#include "fuzz/RtspResponseChecks.h"
#include "fuzz/RtspTransportChecks.h"
#include "fuzz/SessionDescriptionChecks.h"

namespace fuzzchecks
{
struct FuzzTarget
{
  const char *name;
  CheckFunction check;
};

constexpr FuzzTarget kFuzzTargets[] = {
    {"rtsp_response", rtspresponse::Check},
    {"rtsp_transport", rtsptransport::Check},
    {"sdp", sessiondescription::Check},
    {"interleaved", interleaved::Check},
};
} // namespace fuzzchecks
