// What the host receives of the session's RTP packets. A session whose first track is an MPEG
// transport stream hands that track's payload bytes on unchanged; any other session's tracks go
// through their depacketizers into the session muxer, whose transport stream packets take the
// same way: the first track's buffer, within its bound, which the plug-in drains.

#include "session/RtspCurlInstance.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "curl/DownloadResponse.h"
#include "depacketizer/CodecKind.h"
#include "platform/Time.h"
#include "rtp/RtpPacket.h"
#include "session/RtspTrack.h"
#include "session/RtspWorkerState.h"

#include <climits>

// A missing response buffer, a refused append or a failed push gives false. A packet of a track
// with no place in the output gives true, so ignoring it does not count as a failure.
bool CRtspCurlInstance::DeliverRtpPacket(CRtspTrack *track, const CRtpPacket *packet, unsigned lostBefore)
{
  // Counted before any check, so GetTrackFigures also reports the packets of tracks whose payload
  // is then ignored.
  track->CountPacket();
  track->SetSource(packet->GetSynchronizationSourceIdentifier());
  if (this->sessionMuxer == nullptr)
  {
    // Passed through: only the first track's payload is the stream.
    if (this->IndexOfTrack(track) != 0)
      return true;
    CDownloadResponse *response = track->GetDownloadResponse();
    CLinearBuffer *buffer = (response != nullptr) ? response->GetReceivedData() : nullptr;
    if (buffer == nullptr)
      return false;
    // An empty payload succeeds without going through the bound.
    return packet->GetPayloadSize() == 0 || track->GetPayloadBound().Append(*buffer, packet->GetPayload(), packet->GetPayloadSize());
  }

  const unsigned index = this->IndexOfTrack(track);
  // IndexOfTrack gives UINT_MAX for an unknown track, so the range check must come before the
  // array is read. An entry of UINT_MAX marks a track the muxer does not carry.
  const unsigned muxerTrack = (index < RTSP_MAXIMUM_TRACKS) ? this->muxerTrackOf[index] : UINT_MAX;
  if (muxerTrack == UINT_MAX)
    return true;
  const bool pushed = this->sessionMuxer->PushPacket(muxerTrack, *packet, lostBefore, GetTickCount(), this->muxed);
  this->LogHoldEnd();
  // AppendMuxed stands before pushed so that it runs even after a failed push; the other way
  // round, && would skip it and leave the bytes in muxed.
  return this->AppendMuxed() && pushed;
}

void CRtspCurlInstance::NoteSenderReport(CRtspTrack *track, unsigned ssrc, uint64_t ntpTimestamp, unsigned rtpTimestamp)
{
  if (this->sessionMuxer == nullptr || !track->IsSource(ssrc))
    return;
  const unsigned index = this->IndexOfTrack(track);
  if (index < RTSP_MAXIMUM_TRACKS && this->muxerTrackOf[index] != UINT_MAX)
    this->sessionMuxer->NoteSenderReport(this->muxerTrackOf[index], ntpTimestamp, rtpTimestamp);
}

// The result of the append is dropped here, so the caller does not learn whether the last bytes
// fitted.
void CRtspCurlInstance::FlushDelivery()
{
  if (this->sessionMuxer == nullptr)
    return;
  this->sessionMuxer->Flush(GetTickCount(), this->muxed);
  this->LogHoldEnd();
  this->AppendMuxed();
}

// Gives the muxer the current time between packets, so that held units need not wait for the next
// packet. It takes the mutex itself.
void CRtspCurlInstance::ReleaseHeldUnits(CRtspWorkerState &worker)
{
  constexpr DWORD kCheckInterval = 50;
  const DWORD now = GetTickCount();
  // The unsigned difference stays right when the tick count wraps: a last check at 0xFFFFFFF0 and
  // now at 0x10 give 32, still below 50.
  if (static_cast<DWORD>(now - worker.heldUnitsChecked) < kCheckInterval)
    return;
  // Stored before the hold is looked at, so calls that find nothing held also wait out the
  // interval before locking again.
  worker.heldUnitsChecked = now;
  ScopedMutexLock lock(this->mutex);
  if (this->sessionMuxer == nullptr || !this->sessionMuxer->IsHolding())
    return;
  this->sessionMuxer->Release(now, this->muxed);
  this->LogHoldEnd();
  this->AppendMuxed();
}

// Needs a session muxer, which every caller checks first. The flag limits the message to one, and
// a single track has nothing to be placed against.
void CRtspCurlInstance::LogHoldEnd()
{
  if (this->muxerHoldLogged || this->sessionMuxer->IsHolding() || this->sessionMuxer->GetTrackCount() < 2)
    return;
  this->muxerHoldLogged = true;
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: %s", this->instanceName, L"CurlWorker()",
      this->sessionMuxer->HasEveryReport() ? L"tracks placed on one clock by their RTCP sender reports"
                                           : L"no RTCP sender report for every track in time: tracks placed by the arrival of their first packets");
}

bool CRtspCurlInstance::AppendMuxed()
{
  const unsigned length = this->muxed.OccupiedSize();
  if (length == 0)
    return true;
  const CRtspTrackCollection *tracks = this->rtspDownloadResponse->GetRtspTracks();
  CRtspTrack *first = (tracks != nullptr && tracks->Count() > 0) ? tracks->ItemAt(0) : nullptr;
  CDownloadResponse *response = (first != nullptr) ? first->GetDownloadResponse() : nullptr;
  CLinearBuffer *buffer = (response != nullptr) ? response->GetReceivedData() : nullptr;
  // A buffer that is not null implies a first track, so the && also guards the use of first.
  const bool appended = buffer != nullptr && first->GetPayloadBound().Append(*buffer, this->muxed.GetReadPosition(), length);
  // Consumed even when the append failed: those bytes are not tried again, and the next call
  // starts with an empty muxed.
  this->muxed.Consume(length);
  return appended;
}

unsigned CRtspCurlInstance::IndexOfTrack(const CRtspTrack *track) const
{
  const CRtspTrackCollection *tracks = this->rtspDownloadResponse->GetRtspTracks();
  for (unsigned i = 0; tracks != nullptr && i < tracks->Count(); i++)
    if (tracks->ItemAt(i) == track)
      return i;
  return UINT_MAX;
}

// On false the output parameters are left untouched.
bool CRtspCurlInstance::GetTrackFigures(unsigned track, uint64_t &packets, uint64_t &unitsDelivered, uint64_t &unitsDropped) const
{
  const CRtspTrackCollection *tracks = (this->rtspDownloadResponse != nullptr) ? this->rtspDownloadResponse->GetRtspTracks() : nullptr;
  if (tracks == nullptr || track >= tracks->Count())
    return false;
  packets = tracks->ItemAt(track)->GetPacketCount();
  unitsDelivered = 0;
  unitsDropped = 0;
  if (this->sessionMuxer == nullptr)
  {
    // Without a muxer each packet counts as one unit: after 120 packets track 0 reports 120
    // delivered, and any other track 0.
    unitsDelivered = (track == 0) ? packets : 0;
    return true;
  }
  if (track < RTSP_MAXIMUM_TRACKS && this->muxerTrackOf[track] != UINT_MAX)
  {
    const CSessionMuxerTrackFigures figures = this->sessionMuxer->GetFigures(this->muxerTrackOf[track]);
    unitsDelivered = figures.unitsDelivered;
    unitsDropped = figures.unitsDropped;
  }
  return true;
}

// Null means that nothing of this track is delivered.
const wchar_t *CRtspCurlInstance::GetTrackFormat(unsigned track) const
{
  if (this->sessionMuxer == nullptr)
    return (track == 0) ? L"MP2T" : nullptr;
  if (track >= RTSP_MAXIMUM_TRACKS || this->muxerTrackOf[track] == UINT_MAX)
    return nullptr;
  return GetCodecKindName(this->sessionMuxer->GetCodecKind(this->muxerTrackOf[track]));
}
