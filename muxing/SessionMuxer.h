#pragma once

// The elementary-stream tracks of one session made into one MPEG transport stream: every track's
// RTP packets go through its depacketizer, the access units get 90 kHz times on one clock
// (CTimestampAligner) and are written by one CTransportStreamMuxer, a stream per track in track
// order.
//
// Use, per RTP packet of a track, in the order the track's packets are to be delivered:
//
//   muxer.PushPacket(track, packet, lostBefore, GetTickCount(), output);
//
// and, when the session learns a track's RTCP sender report, NoteSenderReport; now and then
// Release(), so that held units come out when their time is over even if no packet follows. At
// the end of the stream Flush() writes what still waits. Every call appends whole 188-byte packets to `output`
// only; the caller moves them on to what the host pulls.
//
// Until every track has a sender report, the first units are held (at most kHoldTime, or
// kHoldBytes), so that the tracks are placed on one clock by the reports from their first unit
// on. When the hold ends without them, the tracks are placed by the arrival of their first
// packets, and a report that would place a written track again (a step back of its times, which
// decoders take for broken timestamps) is not taken: reports reach the aligner after the hold
// only while every track written so far is placed by reports. A session of one track holds nothing. A video track's units
// before its first key unit are dropped and counted: no decoder can start at them.
//
// Not thread safe: the caller's lock (the engine's data mutex) guards it.

#include "depacketizer/Depacketizer.h"
#include "mpegts/TimestampAligner.h"
#include "mpegts/TransportStreamMuxer.h"
#include "platform/Types.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class CLinearBuffer;
class CRtpPacket;

// The figures of one track of the session muxer.
struct CSessionMuxerTrackFigures
{
  uint64_t packets = 0;         // RTP packets pushed
  uint64_t unitsDelivered = 0;  // access units written into the stream
  uint64_t unitsDropped = 0;    // lost or broken units, units before the first key unit, units the muxer refused
};

class CSessionMuxer
{
public:
  static constexpr unsigned kMaximumTracks = 16;
  // Milliseconds the first units wait for every track's sender report, unless SetHoldTime says
  // less (a host that calls the stream stalled after a shorter silence).
  static constexpr DWORD kHoldTime = 4000;
  static constexpr size_t kHoldBytes = 8u << 20;

  CSessionMuxer() = default;
  CSessionMuxer(const CSessionMuxer &) = delete;
  CSessionMuxer &operator=(const CSessionMuxer &) = delete;

  // Adds a track with its depacketizer (owned from now on, also when refused) and the RTP payload
  // type its packets carry; answers its index, or UINT_MAX (a null depacketizer, a full session,
  // a kind the muxer cannot carry, or after the first packet).
  unsigned AddTrack(CDepacketizer *depacketizer, unsigned payloadType);
  unsigned GetTrackCount() const { return static_cast<unsigned>(this->tracks.size()); }
  void SetHoldTime(DWORD milliseconds) { this->holdTime = (milliseconds < kHoldTime) ? milliseconds : kHoldTime; }
  CodecKind GetCodecKind(unsigned track) const;
  CSessionMuxerTrackFigures GetFigures(unsigned track) const;

  // One RTP packet of the track received at `arrival` (GetTickCount milliseconds), with the count
  // of packets lost just before it. Packets of another payload type are ignored. False only when
  // memory was refused; the stream then misses units, nothing else.
  bool PushPacket(unsigned track, const CRtpPacket &packet, unsigned lostBefore, DWORD arrival, CLinearBuffer &output);
  // An RTCP sender report of the track's source.
  void NoteSenderReport(unsigned track, uint64_t ntpTimestamp, uint32_t rtpTimestamp);
  // Writes the held units once the hold is over by time, also when no packet comes to tell.
  bool Release(DWORD now, CLinearBuffer &output) { return this->WriteHeld(now, output, false); }
  bool IsHolding() const { return this->holding; }
  // Whether every track has had a sender report.
  bool HasEveryReport() const;
  // The end of the stream: completes what the depacketizers hold and writes every held unit.
  bool Flush(DWORD now, CLinearBuffer &output);

  // Stream type of the program map for a codec kind.
  static unsigned StreamTypeOf(CodecKind kind);

private:
  struct Track
  {
    std::unique_ptr<CDepacketizer> depacketizer;
    unsigned payloadType = 0;
    unsigned stream = 0;
    unsigned alignerTrack = 0;
    bool video = false;
    bool keySeen = false;
    bool hasReport = false;
    bool placed = false; // has a time on the session's clock
    uint64_t packets = 0;
    uint64_t written = 0;
    uint64_t refused = 0; // before a key unit, or by the muxer
  };
  struct HeldUnit
  {
    unsigned track = 0;
    std::unique_ptr<CAccessUnit> unit;
    DWORD arrival = 0;
  };

  bool TakeUnits(Track &track, unsigned index, DWORD arrival);
  bool MayTakeReport() const;
  bool IsHoldOver(DWORD now) const;
  bool WriteHeld(DWORD now, CLinearBuffer &output, bool force);
  bool WriteUnit(const HeldUnit &held, CLinearBuffer &output);

  std::vector<Track> tracks;
  CTimestampAligner aligner;
  CTransportStreamMuxer muxer;
  std::deque<HeldUnit> held;
  size_t heldBytes = 0;
  bool holding = true;
  bool started = false;
  DWORD firstArrival = 0;
  DWORD holdTime = kHoldTime;
};
