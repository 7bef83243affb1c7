#pragma once

// Muxes elementary streams into one MPEG-2 transport stream of a single program.
//
// How a session uses it:
//   1. AddStream() once per track, in the order of the tracks (media-description order), before the
//      first unit. Stream i gets the PID kFirstStreamPid + i; the program's PCR is carried on the
//      first video stream, else on the first stream.
//   2. WriteUnit() once per complete access unit, in arrival order across the tracks, with the
//      output buffer the host's pull drains (under the same lock that guards that buffer). Each call
//      appends whole 188-byte packets only: PAT and PMT when due, PCR when due, then the unit as one
//      PES. A unit is written entirely or not at all, so a pull never sees half a unit or half a
//      packet, and nothing is held back: there is nothing to flush at the end of the stream.
//
// Why a CLinearBuffer and not a sink: the bytes a session hands to the host already live in a
// track's CLinearBuffer, which the pull moves out whole. Appending there costs one copy per unit,
// no virtual call and no queue of its own, and the buffer's own growth rule applies.
//
// Timestamps are 90 kHz values on one clock for all streams, already unwrapped and aligned (see
// CTimestampAligner, which starts them near one second). They must not be negative: the PCR runs
// kPcrLead behind the latest decode time seen, and a stream time below that lead gives a PCR of 0.
// Values are written modulo 2^33 as the packets carry them.

#include "platform/Types.h"

class CLinearBuffer;

// Stream types of the program map, one per codec kind a stream can carry.
constexpr unsigned TRANSPORT_STREAM_TYPE_MPEG2_VIDEO = 0x02; // MPEG-1 or MPEG-2 video
constexpr unsigned TRANSPORT_STREAM_TYPE_MPEG1_AUDIO = 0x03;
constexpr unsigned TRANSPORT_STREAM_TYPE_MPEG2_AUDIO = 0x04;
constexpr unsigned TRANSPORT_STREAM_TYPE_AAC_ADTS = 0x0F;
constexpr unsigned TRANSPORT_STREAM_TYPE_AAC_LATM = 0x11; // LOAS/LATM framing
constexpr unsigned TRANSPORT_STREAM_TYPE_H264 = 0x1B;      // Annex B byte stream
constexpr unsigned TRANSPORT_STREAM_TYPE_H265 = 0x24;      // Annex B byte stream

class CTransportStreamMuxer
{
public:
  static constexpr unsigned kPacketSize = 188;
  static constexpr unsigned kMaximumStreams = 16;
  static constexpr unsigned kProgramNumber = 1;
  static constexpr unsigned kProgramMapPid = 0x1000;
  static constexpr unsigned kFirstStreamPid = 0x100;
  // A DTS argument of this value means the unit has none (its PTS is also its decode time).
  static constexpr int64_t kNoTimestamp = -1;
  // Distances in 90 kHz ticks: the PCR is written at most kPcrInterval apart (packets of PCR only
  // fill longer gaps between units, up to kMaxFilledGap), and refreshed with a unit once
  // kPcrRefresh has passed; PAT and PMT follow a PCR point once kTableRefresh has passed, which
  // keeps them at most kTableRefresh + kPcrInterval (100 ms) apart.
  static constexpr int64_t kPcrInterval = 3600;   // 40 ms
  static constexpr int64_t kPcrRefresh = 1800;    // 20 ms
  static constexpr int64_t kTableRefresh = 5400;  // 60 ms
  static constexpr int64_t kMaxFilledGap = 450000; // 5 s
  // The PCR runs this far behind the latest decode time, so units of one track that reach the
  // muxer somewhat after those of another still arrive before their decode time.
  static constexpr int64_t kPcrLead = 45000; // 500 ms

  CTransportStreamMuxer();
  ~CTransportStreamMuxer();
  CTransportStreamMuxer(const CTransportStreamMuxer &) = delete;
  CTransportStreamMuxer &operator=(const CTransportStreamMuxer &) = delete;

  // Adds a stream of one of the TRANSPORT_STREAM_TYPE_ kinds; answers its index (0, 1, ...), or
  // UINT_MAX for an unknown kind, a full program, or once a unit has been written.
  unsigned AddStream(unsigned streamType);
  unsigned GetStreamCount() const { return this->streamCount; }
  // UINT_MAX for an unknown stream.
  unsigned GetStreamType(unsigned stream) const;
  unsigned GetPid(unsigned stream) const;
  // The PES stream id: 0xE0, 0xE1, ... for video streams, 0xC0, 0xC1, ... for audio streams.
  unsigned GetStreamId(unsigned stream) const;
  // UINT_MAX while there is no stream.
  unsigned GetPcrPid() const;
  bool IsVideo(unsigned stream) const;

  // Writes one access unit of the stream: the elementary-stream bytes of the unit (Annex B for
  // H.264 and H.265, which get an access unit delimiter when they start without one; whole ADTS,
  // LOAS or MPEG audio frames; MPEG video from its picture or sequence header), its PTS and, when
  // the decode time differs, its DTS (else kNoTimestamp), and whether it is a random access point.
  // False, with nothing appended and nothing changed, for an unknown stream, an empty unit, a
  // negative PTS, a DTS after the PTS, an audio unit too large for one PES, or a refused
  // allocation.
  bool WriteUnit(CLinearBuffer *output, unsigned stream, const unsigned char *data, unsigned length, int64_t pts,
                 int64_t dts, bool key);

  // CRC-32 of program-specific sections (polynomial 0x04C11DB7, initial value all ones, no
  // reflection, no final inversion).
  static uint32_t ComputeCrc32(const unsigned char *data, unsigned length);

private:
  // Everything one WriteUnit changes; a working copy is committed only when the unit is written.
  struct MuxState
  {
    uint8_t continuity[kMaximumStreams + 2] = {}; // next counter of PAT, PMT, then the streams
    bool started = false;
    int64_t clock = 0;    // latest decode time seen
    int64_t lastPcr = 0;  // PCR value last written
    int64_t lastTables = 0; // PCR time at which PAT and PMT were last written
  };

  struct PacketWriter;

  bool EnsureScratch(unsigned packets);
  void WriteTables(PacketWriter &writer, MuxState &state) const;
  void WritePcrOnly(PacketWriter &writer, MuxState &state, int64_t pcr) const;
  void WritePes(PacketWriter &writer, MuxState &state, unsigned stream, const unsigned char *data, unsigned length,
                int64_t pts, int64_t dts, bool key, bool withPcr, int64_t pcr) const;
  unsigned BuildProgramAssociation(unsigned char *section) const;
  unsigned BuildProgramMap(unsigned char *section) const;
  void WriteSection(PacketWriter &writer, unsigned pid, uint8_t &continuity, const unsigned char *section,
                    unsigned length) const;

  unsigned streamTypes[kMaximumStreams] = {};
  unsigned streamIds[kMaximumStreams] = {};
  unsigned streamCount = 0;
  unsigned pcrStream = 0;
  MuxState state;
  unsigned char *scratch = nullptr; // the packets of the unit being written
  unsigned scratchSize = 0;
};
