/*
 * Converts each track's 32-bit RTP timestamps to 90 kHz times that can be compared across tracks.
 * GetTime unwraps the timestamp, scales its distance from the track's first one and adds the
 * track's base. Place sets that base on the track's first call, and PlaceByReports replaces it
 * once when both the track and the reference have a sender report. AddTrack comes first, since the
 * other calls answer false for an unknown index.
 */
#include "mpegts/TimestampAligner.h"

namespace
{
constexpr int64_t kTargetRate = 90000;

// Rounds towards minus infinity, also for a negative dividend.
int64_t FloorDivide(int64_t value, int64_t divisor)
{
  const int64_t quotient = value / divisor;
  return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}
} // namespace

CTimestampAligner::CTimestampAligner() = default;

unsigned CTimestampAligner::AddTrack(unsigned clockRate)
{
  if (clockRate == 0 || this->trackCount >= kMaximumTracks)
    return UINT_MAX;
  this->tracks[this->trackCount].clockRate = clockRate;
  return this->trackCount++;
}

int64_t CTimestampAligner::Unwrap(int64_t previous, uint32_t timestamp)
{
  // The subtraction is modulo 2^32 and the cast makes it signed: from 0xFFFFFFF0 to 0x10 the step
  // is +32, so the result passes 2^32 instead of falling back.
  const int32_t step = static_cast<int32_t>(timestamp - static_cast<uint32_t>(previous));
  return previous + step;
}

int64_t CTimestampAligner::ScaleTo90kHz(int64_t ticks, unsigned clockRate)
{
  const int64_t rate = clockRate;
  const int64_t whole = FloorDivide(ticks, rate);
  // Splitting off whole seconds keeps the product small, as rest is below 2^32. For -1 tick at
  // 48000 Hz, whole is -1 and rest 47999, giving -90000 + 89998 = -2.
  const int64_t rest = ticks - whole * rate; // 0 .. rate - 1
  return whole * kTargetRate + rest * kTargetRate / rate;
}

int64_t CTimestampAligner::NtpTo90kHz(int64_t difference)
{
  const int64_t seconds = difference >> 32; // rounds down
  const int64_t fraction = difference & 0xFFFFFFFFll;
  return seconds * kTargetRate + ((fraction * kTargetRate) >> 32);
}

bool CTimestampAligner::SetSenderReport(unsigned track, uint64_t ntpTimestamp, uint32_t rtpTimestamp)
{
  if (track >= this->trackCount)
    return false;
  Track &entry = this->tracks[track];
  entry.hasReport = true;
  entry.reportNtp = ntpTimestamp;
  entry.reportRtp = rtpTimestamp;
  if (track == this->reference)
    entry.aligned = true;
  // A report from the reference can complete the pair for any waiting track, so all are tried.
  // Before a track has started, reference is still UINT_MAX, and the started test keeps it from
  // being used as an index.
  for (unsigned index = 0; index < this->trackCount; index++)
  {
    Track &other = this->tracks[index];
    if (other.started && !other.aligned)
      this->PlaceByReports(other);
  }
  return true;
}

bool CTimestampAligner::GetTime(unsigned track, uint32_t rtpTimestamp, DWORD arrivalTime, int64_t *time)
{
  if (track >= this->trackCount || time == nullptr)
    return false;
  Track &entry = this->tracks[track];
  if (!entry.started)
  {
    entry.started = true;
    entry.first = rtpTimestamp;
    entry.last = rtpTimestamp;
    entry.arrival = arrivalTime;
    if (this->reference == UINT_MAX)
      this->reference = track;
    this->Place(entry);
  }
  else
    entry.last = Unwrap(entry.last, rtpTimestamp);
  *time = entry.base + ScaleTo90kHz(entry.last - entry.first, entry.clockRate);
  return true;
}

bool CTimestampAligner::IsAligned(unsigned track) const
{
  return track < this->trackCount && this->tracks[track].aligned;
}

int64_t CTimestampAligner::SinceReport(const Track &track) const
{
  // The report's timestamp is taken next to the latest one the track has seen.
  return ScaleTo90kHz(track.first - Unwrap(track.last, track.reportRtp), track.clockRate);
}

void CTimestampAligner::Place(Track &track)
{
  const Track &first = this->tracks[this->reference];
  if (&track == &first)
  {
    track.base = kStartOffset;
    track.aligned = track.hasReport;
    return;
  }
  // By arrival first; reports, when both tracks have one, place it better.
  const int64_t late = static_cast<int32_t>(track.arrival - first.arrival);
  track.base = first.base + late * (kTargetRate / 1000);
  this->PlaceByReports(track);
}

void CTimestampAligner::PlaceByReports(Track &track)
{
  const Track &first = this->tracks[this->reference];
  if (&track == &first || !track.hasReport || !first.hasReport)
    return;
  // Wall-clock instants of the two first timestamps, as a difference in 90 kHz ticks.
  const int64_t between = NtpTo90kHz(static_cast<int64_t>(track.reportNtp - first.reportNtp));
  // With equal NTP times, a track starting 54000 ticks after its report and a reference starting
  // 45000 after its own give 90000 + 0 + 54000 - 45000 = 99000.
  track.base = first.base + between + this->SinceReport(track) - this->SinceReport(first);
  track.aligned = true;
}
