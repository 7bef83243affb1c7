/*
 * Turns the RTP packets of several tracks into one transport stream. PushPacket feeds a track's
 * depacketizer, TakeUnits moves the finished units into the queue shared by all tracks, and
 * WriteHeld empties that queue through WriteUnit, which gets a time from the aligner and hands the
 * unit to the muxer. The queue does the waiting: while `holding` is true it grows, and once the
 * hold has ended each call drains what it has just queued. Tracks must be added before the first
 * accepted packet.
 */
#include "muxing/SessionMuxer.h"

#include "common/LinearBuffer.h"
#include "rtp/RtpPacket.h"

#include <climits>
#include <new>

unsigned CSessionMuxer::StreamTypeOf(CodecKind kind)
{
  // There is no default label: a kind without a case leaves the switch and gets UINT_MAX, which
  // AddTrack takes as a refusal.
  switch (kind)
  {
  case CodecKind::H264:
    return TRANSPORT_STREAM_TYPE_H264;
  case CodecKind::H265:
    return TRANSPORT_STREAM_TYPE_H265;
  case CodecKind::AacAdts:
    return TRANSPORT_STREAM_TYPE_AAC_ADTS;
  case CodecKind::AacLatm:
    return TRANSPORT_STREAM_TYPE_AAC_LATM;
  case CodecKind::MpegAudio:
    return TRANSPORT_STREAM_TYPE_MPEG1_AUDIO;
  case CodecKind::MpegVideo:
    return TRANSPORT_STREAM_TYPE_MPEG2_VIDEO;
  }
  return UINT_MAX;
}

unsigned CSessionMuxer::AddTrack(CDepacketizer *depacketizer, unsigned payloadType)
{
  // Taken over before the checks, so that every early return deletes the depacketizer.
  std::unique_ptr<CDepacketizer> owned(depacketizer);
  if (owned == nullptr || this->started || this->tracks.size() >= kMaximumTracks)
    return UINT_MAX;
  const unsigned streamType = StreamTypeOf(owned->GetCodecKind());
  if (streamType == UINT_MAX)
    return UINT_MAX;
  // The aligner and the muxer answer numbers of their own. Both are kept in the Track, so nothing
  // here relies on them being equal to the track's index.
  const unsigned alignerTrack = this->aligner.AddTrack(owned->GetClockRate());
  if (alignerTrack == UINT_MAX)
    return UINT_MAX;
  const unsigned stream = this->muxer.AddStream(streamType);
  if (stream == UINT_MAX)
    return UINT_MAX;
  try
  {
    Track track;
    track.payloadType = payloadType;
    track.stream = stream;
    track.alignerTrack = alignerTrack;
    track.video = IsVideoCodecKind(owned->GetCodecKind());
    // Comes after the last use of `owned`, which the move leaves null. If push_back then throws,
    // the local Track still deletes the depacketizer.
    track.depacketizer = std::move(owned);
    this->tracks.push_back(std::move(track));
  }
  catch (const std::bad_alloc &)
  {
    return UINT_MAX;
  }
  return static_cast<unsigned>(this->tracks.size() - 1);
}

CodecKind CSessionMuxer::GetCodecKind(unsigned track) const
{
  // H264 is also the answer for an unknown index, so the caller has to check the index against
  // GetTrackCount first.
  return (track < this->tracks.size()) ? this->tracks[track].depacketizer->GetCodecKind() : CodecKind::H264;
}

CSessionMuxerTrackFigures CSessionMuxer::GetFigures(unsigned track) const
{
  CSessionMuxerTrackFigures figures;
  if (track >= this->tracks.size())
    return figures;
  const Track &entry = this->tracks[track];
  figures.packets = entry.packets;
  figures.unitsDelivered = entry.written;
  figures.unitsDropped = entry.depacketizer->GetDroppedUnits() + entry.refused;
  return figures;
}

bool CSessionMuxer::PushPacket(unsigned track, const CRtpPacket &packet, unsigned lostBefore, DWORD arrival, CLinearBuffer &output)
{
  if (track >= this->tracks.size())
    return true;
  Track &entry = this->tracks[track];
  // Checked before the session starts: an ignored packet neither closes AddTrack nor sets the time
  // the hold is measured from.
  if (packet.GetPayloadType() != entry.payloadType)
    return true;
  if (!this->started)
  {
    this->started = true;
    this->firstArrival = arrival;
  }
  entry.packets++;
  // The gap lies before this packet, so the depacketizer must hear of it first. Only whether
  // something was lost is passed on, not how much.
  if (lostBefore > 0)
    entry.depacketizer->ReportLoss();
  // A refused packet is counted by the depacketizer as the loss of its unit.
  entry.depacketizer->PushRtpPacket(packet);
  // Kept in a variable so that WriteHeld still runs when a unit could not be queued.
  const bool taken = this->TakeUnits(entry, track, arrival);
  return this->WriteHeld(arrival, output, false) && taken;
}

void CSessionMuxer::NoteSenderReport(unsigned track, uint64_t ntpTimestamp, uint32_t rtpTimestamp)
{
  if (track >= this->tracks.size())
    return;
  Track &entry = this->tracks[track];
  // Nothing is written here, even if this was the last report awaited; the next PushPacket,
  // Release or Flush finds the hold over.
  entry.hasReport = true;
  if (this->MayTakeReport())
    this->aligner.SetSenderReport(entry.alignerTrack, ntpTimestamp, rtpTimestamp);
}

bool CSessionMuxer::MayTakeReport() const
{
  if (this->holding)
    return true;
  // One written track that is not aligned blocks the reports of all tracks, not just its own.
  for (const Track &track : this->tracks)
    if (track.placed && !this->aligner.IsAligned(track.alignerTrack))
      return false;
  return true;
}

bool CSessionMuxer::Flush(DWORD now, CLinearBuffer &output)
{
  bool taken = true;
  for (unsigned i = 0; i < this->tracks.size(); i++)
  {
    // Completes the unit still being assembled, so that TakeUnits can fetch it. TakeUnits stands
    // left of the && to run for every track, even after one has failed.
    this->tracks[i].depacketizer->Flush();
    taken = this->TakeUnits(this->tracks[i], i, now) && taken;
  }
  return this->WriteHeld(now, output, true) && taken;
}

// The completed units of the track join the held ones; video before its first key unit goes.
bool CSessionMuxer::TakeUnits(Track &track, unsigned index, DWORD arrival)
{
  while (CAccessUnit *taken = track.depacketizer->TakeAccessUnit())
  {
    std::unique_ptr<CAccessUnit> unit(taken);
    if (track.video && !track.keySeen && !unit->IsKey())
    {
      track.refused++;
      continue;
    }
    track.keySeen = true;
    try
    {
      // The size is read before the move below empties `unit`.
      this->heldBytes += unit->GetSize();
      this->held.push_back(HeldUnit{index, std::move(unit), arrival});
    }
    catch (const std::bad_alloc &)
    {
      track.refused++;
      return false;
    }
  }
  return true;
}

bool CSessionMuxer::HasEveryReport() const
{
  for (const Track &track : this->tracks)
    if (!track.hasReport)
      return false;
  return true;
}

bool CSessionMuxer::IsHoldOver(DWORD now) const
{
  if (this->tracks.size() <= 1 || this->heldBytes >= kHoldBytes)
    return true;
  // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x00000010
  // it is 32 milliseconds. With a hold time of 0 the first packet ends the hold.
  if (static_cast<DWORD>(now - this->firstArrival) >= this->holdTime)
    return true;
  return this->HasEveryReport();
}

bool CSessionMuxer::WriteHeld(DWORD now, CLinearBuffer &output, bool force)
{
  if (this->holding && !force && !this->IsHoldOver(now))
    return true;
  // The hold ends once and is not entered again. Units leave in the order they were queued, across
  // tracks, without sorting by time.
  this->holding = false;
  bool written = true;
  while (!this->held.empty())
  {
    written = this->WriteUnit(this->held.front(), output) && written;
    // Must come before pop_front, which destroys the unit.
    this->heldBytes -= this->held.front().unit->GetSize();
    this->held.pop_front();
  }
  return written;
}

// A unit the muxer refuses (too large, a refused allocation) is counted as dropped.
bool CSessionMuxer::WriteUnit(const HeldUnit &held, CLinearBuffer &output)
{
  Track &track = this->tracks[held.track];
  const CAccessUnit &unit = *held.unit;
  int64_t pts = 0;
  if (!this->aligner.GetTime(track.alignerTrack, unit.GetTimestamp(), held.arrival, &pts))
  {
    track.refused++;
    return true;
  }
  // Set as soon as the aligner has given a time, even if the muxer then refuses the unit, because
  // MayTakeReport must know that the track has its place on the clock.
  track.placed = true;
  if (!this->muxer.WriteUnit(&output, track.stream, unit.GetData(), unit.GetSize(), pts, CTransportStreamMuxer::kNoTimestamp,
                             unit.IsKey()))
  {
    track.refused++;
    return true;
  }
  track.written++;
  return true;
}
