#pragma once

// Turns the 32-bit RTP timestamps of a session's tracks into 90 kHz times on one clock, ready for
// CTransportStreamMuxer.
//
// Per track: timestamps are unwrapped to 64 bits (a step of less than 2^31 ticks either way is
// taken as the nearer one, so wrap-around and reordered packets both come out right) and scaled
// from the track's clock rate to 90 kHz from the track's first timestamp, never by adding steps,
// so no rounding error builds up.
//
// Across tracks: the first track to give a time starts at kStartOffset; every other track is
// placed against it once, by the RTCP sender reports of both (their NTP/RTP pairs tell which RTP
// timestamps of the two tracks belong to one wall-clock instant) when both have one, else by the
// arrival times of the two tracks' first packets. A track placed by arrival is placed again,
// once, as soon as sender reports of both tracks are known; its times then step by the difference
// (usually a few tens of milliseconds). A session that wants no step holds its first units until
// IsAligned() is true for every track, or gives up waiting after a while.

#include "platform/Types.h"

#include <climits>

class CTimestampAligner
{
public:
  static constexpr unsigned kMaximumTracks = 16;
  // The first time of the first track: one second, so that DTS before PTS and the PCR behind
  // both stay positive, also for a track that starts somewhat earlier than the first.
  static constexpr int64_t kStartOffset = 90000;

  CTimestampAligner();

  // Adds a track with the clock rate of its RTP timestamps (Hz); answers its index, or UINT_MAX
  // for a zero rate or when all tracks are taken.
  unsigned AddTrack(unsigned clockRate);
  unsigned GetTrackCount() const { return this->trackCount; }

  // A sender report of the track: its NTP time (seconds since 1900 in 32.32 fixed point) and the
  // RTP timestamp of the same instant. The latest report of a track counts. False for an unknown
  // track.
  bool SetSenderReport(unsigned track, uint64_t ntpTimestamp, uint32_t rtpTimestamp);

  // The 90 kHz time of an RTP timestamp of the track received at arrivalTime (GetTickCount
  // milliseconds; only a track's first packet uses it, and first packets less than 24 days apart
  // compare right across the counter's wrap). False for an unknown track or a null result.
  bool GetTime(unsigned track, uint32_t rtpTimestamp, DWORD arrivalTime, int64_t *time);

  // Whether the track is placed by sender reports (the first track is, once it has one).
  bool IsAligned(unsigned track) const;

  // The 64-bit value of a 32-bit timestamp next to a previous 64-bit value.
  static int64_t Unwrap(int64_t previous, uint32_t timestamp);
  // ticks × 90000 / clockRate, rounded down (also for negative ticks), without overflow.
  static int64_t ScaleTo90kHz(int64_t ticks, unsigned clockRate);
  // A signed NTP difference (32.32 fixed point) in 90 kHz ticks, rounded down.
  static int64_t NtpTo90kHz(int64_t difference);

private:
  struct Track
  {
    unsigned clockRate = 0;
    bool started = false;
    bool aligned = false;
    bool hasReport = false;
    int64_t first = 0; // unwrapped first timestamp
    int64_t last = 0;  // unwrapped latest timestamp
    int64_t base = 0;  // 90 kHz time of the first timestamp
    DWORD arrival = 0;
    uint64_t reportNtp = 0;
    uint32_t reportRtp = 0;
  };

  // 90 kHz ticks from the track's first timestamp back to its reported instant.
  int64_t SinceReport(const Track &track) const;
  void Place(Track &track);
  void PlaceByReports(Track &track);

  Track tracks[kMaximumTracks];
  unsigned trackCount = 0;
  unsigned reference = UINT_MAX; // the first track that gave a time
};
