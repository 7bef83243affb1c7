#pragma once

// Checks of the depacketizers on a run of packets taken from the input. Each input is a list of
// records: a control octet (bit 0 marker, bit 1 loss reported before the packet, bits 2-3 the
// sequence step: 1, 2 (one packet missing), 0 (a repeat) or 1; bits 4-7 the timestamp step: 0 the
// same timestamp, else that many frame durations later), a length octet, then that many payload
// octets (fewer at the input's end).
//
// Beyond the sanitizers: every unit is non-empty and in the form of its codec (delimiter first,
// ADTS or LOAS headers that give its own length and the configuration, whole MPEG audio frames),
// its timestamp belongs to the packets that made it, the counters agree with what was taken, and
// a second depacketizer given the same packets gives the same units.

#include "depacketizer/AacGenericDepacketizer.h"
#include "depacketizer/DepacketizerFactory.h"
#include "depacketizer/MpegAudioDepacketizer.h"
#include "fuzz/FuzzChecks.h"

#include <set>

namespace fuzzchecks
{
namespace depacketizer
{
struct Format
{
  const char *mediaType;
  unsigned payloadType;
  const char *rtpmap; // empty for a static payload type
  const char *fmtp;
  CodecKind kind;
  unsigned frameDuration; // timestamp step of one unit
};

// SPS and PPS of a small baseline stream; VPS, SPS and PPS of a small main-profile stream; AAC LC,
// 44.1 kHz, stereo.
constexpr Format kH264 = {"video", 96, "H264/90000",
                          "packetization-mode=1;sprop-parameter-sets=Z0LADNkCjbAWoMDA1KAAAAMAIAAABlHihUk=,aMuMsg==",
                          CodecKind::H264, 3600};
constexpr Format kH265 = {"video", 96, "H265/90000",
                          "sprop-vps=QAEMAf//BAgAAAMAmAgAAAMAADySgJA=;sprop-sps=QgEBBAgAAAMAmAgAAAMAADyQAoQMIpSyVJJlf/"
                          "gACAALUGBgYEAAAAMAQAAABkI=;sprop-pps=RAHBcoYMRiQ=",
                          CodecKind::H265, 3600};
constexpr Format kAacGeneric = {"audio", 97, "MPEG4-GENERIC/44100/2",
                                "streamtype=5;profile-level-id=2;mode=AAC-hbr;config=1210;sizelength=13;indexlength=3;"
                                "indexdeltalength=3;ctsdeltalength=2;auxiliarydatasizelength=4",
                                CodecKind::AacAdts, 1024};
constexpr Format kAacLatm = {"audio", 97, "MP4A-LATM/44100/2", "cpresent=0;config=40002420", CodecKind::AacLatm, 1024};
constexpr Format kMpegAudio = {"audio", 14, "", "", CodecKind::MpegAudio, 2160};
constexpr Format kMpegVideo = {"video", 32, "", "", CodecKind::MpegVideo, 3600};

struct TakenUnit
{
  std::vector<uint8_t> data;
  unsigned timestamp;
  bool key;
  bool operator==(const TakenUnit &other) const
  {
    return data == other.data && timestamp == other.timestamp && key == other.key;
  }
};

struct Run
{
  std::vector<TakenUnit> units;
  std::vector<unsigned> timestamps; // of the packets, in order
  uint64_t payloadBytes = 0;
  unsigned packets = 0;
  uint64_t delivered = 0;
  uint64_t dropped = 0;
  uint64_t refused = 0;
};

inline std::unique_ptr<CDepacketizer> Create(const Format &format)
{
  CDepacketizerFormat description;
  if (!description.Set(format.mediaType, format.payloadType, format.rtpmap, format.fmtp))
    return nullptr;
  std::wstring reason;
  return std::unique_ptr<CDepacketizer>(CDepacketizerFactory::CreateDepacketizer(description, reason));
}

inline void Take(CDepacketizer &depacketizer, Run &run)
{
  while (CAccessUnit *unit = depacketizer.TakeAccessUnit())
  {
    const std::unique_ptr<CAccessUnit> owned(unit);
    run.units.push_back({unit->GetBytes(), unit->GetTimestamp(), unit->IsKey()});
  }
}

inline Run Feed(CDepacketizer &depacketizer, const Format &format, const uint8_t *data, size_t size)
{
  Run run;
  size_t position = 0;
  unsigned sequenceNumber = 0xFFF0;
  unsigned timestamp = 0xFFFF0000u;
  while (position + 2 <= size)
  {
    const uint8_t control = data[position];
    const size_t length = std::min<size_t>(data[position + 1], size - position - 2);
    position += 2;
    static constexpr unsigned kSteps[4] = {1, 2, 0, 1};
    sequenceNumber = (sequenceNumber + kSteps[(control >> 2) & 3]) & 0xFFFF;
    timestamp += (control >> 4) * format.frameDuration;
    // The payload in a block of exactly its size, so that a read past it shows.
    const CExactBytes payload(data + position, length);
    position += length;
    if ((control & 2) != 0)
      depacketizer.ReportLoss();
    CDepacketizerPacket packet;
    packet.sequenceNumber = sequenceNumber;
    packet.timestamp = timestamp;
    packet.marker = (control & 1) != 0;
    packet.payload = payload.Get();
    packet.payloadSize = payload.Size();
    depacketizer.PushPacket(packet);
    run.timestamps.push_back(timestamp);
    run.payloadBytes += length;
    run.packets++;
    Take(depacketizer, run);
  }
  depacketizer.Flush();
  Take(depacketizer, run);
  run.delivered = depacketizer.GetDeliveredUnits();
  run.dropped = depacketizer.GetDroppedUnits();
  run.refused = depacketizer.GetRefusedPackets();
  return run;
}

inline bool StartsWith(const std::vector<uint8_t> &data, std::initializer_list<uint8_t> prefix)
{
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// A start code followed by a NAL unit header of that type (H.264) somewhere in the unit.
inline bool HasNalType(const std::vector<uint8_t> &data, unsigned type)
{
  for (size_t i = 0; i + 4 < data.size(); i++)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1 && (data[i + 4] & 0x1F) == type)
      return true;
  return false;
}

inline void CheckUnitForm(CInvariants &invariants, const Format &format, const TakenUnit &unit)
{
  const std::vector<uint8_t> &data = unit.data;
  switch (format.kind)
  {
  case CodecKind::H264:
    FUZZ_EXPECT(invariants, StartsWith(data, {0, 0, 0, 1, 0x09, 0xF0}));
    FUZZ_EXPECT(invariants, !unit.key || HasNalType(data, 5));
    break;
  case CodecKind::H265:
    FUZZ_EXPECT(invariants, StartsWith(data, {0, 0, 0, 1, 0x46, 0x01, 0x50}));
    break;
  case CodecKind::AacAdts:
  {
    // AAC LC, 44.1 kHz, two channels, no CRC; the frame length field is the frame's size.
    FUZZ_EXPECT(invariants, data.size() > CAacGenericDepacketizer::kAdtsHeaderSize);
    FUZZ_EXPECT(invariants, StartsWith(data, {0xFF, 0xF1, 0x50}));
    if (data.size() >= 7)
    {
      const unsigned length = ((data[3] & 3u) << 11) | (static_cast<unsigned>(data[4]) << 3) | (data[5] >> 5);
      FUZZ_EXPECT(invariants, length == data.size());
      FUZZ_EXPECT(invariants, (data[3] >> 6) == 2);
    }
    FUZZ_EXPECT(invariants, unit.key);
    break;
  }
  case CodecKind::AacLatm:
  {
    // The sync word, the length of what follows, then useSameStreamMux 0 and the configuration.
    FUZZ_EXPECT(invariants, data.size() > 3 && data.size() <= 3 + 8191);
    FUZZ_EXPECT(invariants, StartsWith(data, {0x56}) && data.size() >= 2 && (data[1] & 0xE0) == 0xE0);
    if (data.size() > 3)
    {
      const unsigned length = ((data[1] & 0x1Fu) << 8) | data[2];
      FUZZ_EXPECT(invariants, length == data.size() - 3);
      FUZZ_EXPECT(invariants, data.size() >= 7 && data[3] == 0x20 && data[4] == 0x00 && data[5] == 0x12 && data[6] == 0x10);
    }
    break;
  }
  case CodecKind::MpegAudio:
  {
    const bool measurable = data.size() >= 4 && CMpegAudioDepacketizer::GetFrameSize(data.data()) != 0;
    FUZZ_EXPECT(invariants, !measurable || CMpegAudioDepacketizer::IsWholeFrames(data.data(), data.size()));
    FUZZ_EXPECT(invariants, unit.key);
    break;
  }
  case CodecKind::MpegVideo:
    break;
  }
}

inline std::string Check(const Format &format, const uint8_t *data, size_t size)
{
  CInvariants invariants;
  const std::unique_ptr<CDepacketizer> depacketizer = Create(format);
  FUZZ_EXPECT(invariants, depacketizer != nullptr);
  if (depacketizer == nullptr)
    return invariants.Failure();
  FUZZ_EXPECT(invariants, depacketizer->GetCodecKind() == format.kind);
  const Run run = Feed(*depacketizer, format, data, size);

  FUZZ_EXPECT(invariants, run.delivered == run.units.size());
  FUZZ_EXPECT(invariants, run.refused <= run.packets);
  const bool onePacketOrMorePerUnit = format.kind != CodecKind::AacAdts && format.kind != CodecKind::AacLatm;
  if (onePacketOrMorePerUnit)
  {
    FUZZ_EXPECT(invariants, run.delivered + run.dropped <= run.packets);
  }
  const std::set<unsigned> timestamps(run.timestamps.begin(), run.timestamps.end());
  uint64_t outputBytes = 0;
  for (const TakenUnit &unit : run.units)
  {
    FUZZ_EXPECT(invariants, !unit.data.empty());
    outputBytes += unit.data.size();
    if (onePacketOrMorePerUnit)
    {
      FUZZ_EXPECT(invariants, timestamps.count(unit.timestamp) == 1);
    }
    CheckUnitForm(invariants, format, unit);
  }
  // Every output octet comes from a payload octet, bar a bounded overhead per unit (delimiter,
  // parameter sets, ADTS or LOAS header and configuration) and per NAL unit (a start code for the
  // at least 2 octets of size field or fragment header each replaces).
  FUZZ_EXPECT(invariants, outputBytes <= 3 * run.payloadBytes + 256 * run.units.size());

  const std::unique_ptr<CDepacketizer> again = Create(format);
  const Run second = Feed(*again, format, data, size);
  FUZZ_EXPECT(invariants, second.units == run.units);
  FUZZ_EXPECT(invariants, second.dropped == run.dropped && second.refused == run.refused);
  return invariants.Failure();
}

inline std::string CheckH264(const uint8_t *data, size_t size)
{
  return Check(kH264, data, size);
}
inline std::string CheckH265(const uint8_t *data, size_t size)
{
  return Check(kH265, data, size);
}
inline std::string CheckAacGeneric(const uint8_t *data, size_t size)
{
  return Check(kAacGeneric, data, size);
}
inline std::string CheckAacLatm(const uint8_t *data, size_t size)
{
  return Check(kAacLatm, data, size);
}
inline std::string CheckMpegAudio(const uint8_t *data, size_t size)
{
  return Check(kMpegAudio, data, size);
}
inline std::string CheckMpegVideo(const uint8_t *data, size_t size)
{
  return Check(kMpegVideo, data, size);
}
} // namespace depacketizer
} // namespace fuzzchecks
