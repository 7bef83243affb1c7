// What the host receives of the session's RTP packets: the payload bytes of the track, appended
// to its buffer within the track's bound.

#include "session/RtspCurlInstance.h"
#include "rtp/RtpPacket.h"
#include "curl/DownloadResponse.h"
#include "session/RtspTrack.h"

bool CRtspCurlInstance::DeliverRtpPacket(CRtspTrack *track, const CRtpPacket *packet, unsigned /*lostBefore*/)
{
  CDownloadResponse *response = track->GetDownloadResponse();
  CLinearBuffer *buffer = (response != nullptr) ? response->GetReceivedData() : nullptr;
  if (buffer == nullptr)
    return false;
  if (packet->GetPayloadSize() > 0 && !track->GetPayloadBound().Append(*buffer, packet->GetPayload(), packet->GetPayloadSize()))
    return false;
  track->SetSource(packet->GetSynchronizationSourceIdentifier());
  return true;
}
