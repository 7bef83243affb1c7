#pragma once

// The fuzz targets by the name of their folders below fuzz/corpus/, with
// the check each runs on one input.

#include "fuzz/DepacketizerChecks.h"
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
    {"depacketizer_h264", depacketizer::CheckH264},
    {"depacketizer_h265", depacketizer::CheckH265},
    {"depacketizer_aac_generic", depacketizer::CheckAacGeneric},
    {"depacketizer_aac_latm", depacketizer::CheckAacLatm},
    {"depacketizer_mpa", depacketizer::CheckMpegAudio},
    {"depacketizer_mpv", depacketizer::CheckMpegVideo},
};
} // namespace fuzzchecks
