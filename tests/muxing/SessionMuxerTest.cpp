// The session muxer: RTP packets of a session's tracks in, whole transport stream packets out, one
// PES per access unit on the track's PID; video before its first key unit dropped and counted;
// the first units of several tracks held until every track has a sender report (or the hold
// ends), then written on one clock.

#include "muxing/SessionMuxer.h"

#include "common/LinearBuffer.h"
#include "depacketizer/DepacketizerFactory.h"
#include "rtp/RtpPacket.h"
#include "support/ScriptedRtspServer.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using testsupport::ScriptedRtspServer;

constexpr unsigned kVideoPid = CTransportStreamMuxer::kFirstStreamPid;
constexpr unsigned kAudioPid = CTransportStreamMuxer::kFirstStreamPid + 1;

CDepacketizer *Create(const std::string &media, unsigned payloadType, const std::string &rtpmap, const std::string &fmtp)
{
  CDepacketizerFormat format;
  EXPECT_TRUE(format.Set(media, payloadType, rtpmap, fmtp));
  std::wstring reason;
  CDepacketizer *depacketizer = CDepacketizerFactory::CreateDepacketizer(format, reason);
  EXPECT_NE(depacketizer, nullptr);
  return depacketizer;
}

// A picture as one NAL unit: 0x65 an IDR slice, 0x41 another slice.
std::vector<uint8_t> Picture(uint8_t header, uint8_t fill)
{
  std::vector<uint8_t> nal(300, fill);
  nal[0] = header;
  return nal;
}

// An MPEG-1 layer III frame (128 kbit/s, 44.1 kHz: 417 bytes) after the 4-byte payload header.
std::vector<uint8_t> MpegAudioPayload()
{
  std::vector<uint8_t> payload(4 + 417, 0x55);
  payload[0] = payload[1] = payload[2] = payload[3] = 0;
  payload[4] = 0xFF;
  payload[5] = 0xFB;
  payload[6] = 0x90;
  payload[7] = 0x64;
  return payload;
}

struct Fed
{
  CSessionMuxer muxer;
  CLinearBuffer output;
  unsigned video = UINT_MAX;
  unsigned audio = UINT_MAX;

  bool Push(unsigned track, uint8_t payloadType, uint16_t sequence, uint32_t timestamp, const std::vector<uint8_t> &payload,
            DWORD arrival, bool marker = true)
  {
    std::vector<uint8_t> bytes = ScriptedRtspServer::RtpPacket(payloadType, sequence, timestamp, 0x1234u + track, payload);
    if (marker)
      bytes[1] |= 0x80;
    CRtpPacket packet;
    EXPECT_TRUE(packet.Parse(bytes.data(), static_cast<unsigned>(bytes.size())));
    return this->muxer.PushPacket(track, packet, 0, arrival, this->output);
  }

  // The PTS of every PES of the PID, in stream order.
  std::vector<int64_t> Times(unsigned wanted) const
  {
    std::vector<int64_t> times;
    const unsigned char *data = this->output.GetReadPosition();
    for (unsigned at = 0; at + 188 <= this->output.OccupiedSize(); at += 188)
    {
      const unsigned char *packet = data + at;
      const unsigned pid = ((packet[1] & 0x1Fu) << 8) | packet[2];
      if (pid != wanted || (packet[1] & 0x40) == 0)
        continue;
      const unsigned start = ((packet[3] & 0x20) != 0) ? 5u + packet[4] : 4u;
      const unsigned char *pts = packet + start + 9;
      times.push_back((static_cast<int64_t>(pts[0] & 0x0E) << 29) | (static_cast<int64_t>(pts[1]) << 22) |
                      (static_cast<int64_t>(pts[2] & 0xFE) << 14) | (static_cast<int64_t>(pts[3]) << 7) | (pts[4] >> 1));
    }
    return times;
  }

  // Units started per PID (payload unit start indicator set).
  std::map<unsigned, unsigned> PesStarts() const
  {
    std::map<unsigned, unsigned> starts;
    const unsigned char *data = this->output.GetReadPosition();
    for (unsigned at = 0; at + 188 <= this->output.OccupiedSize(); at += 188)
    {
      EXPECT_EQ(data[at], 0x47) << "packet at " << at;
      const unsigned pid = ((data[at + 1] & 0x1Fu) << 8) | data[at + 2];
      if ((data[at + 1] & 0x40) != 0)
        starts[pid]++;
    }
    return starts;
  }
};

TEST(SessionMuxer, OneVideoTrackWritesFromItsFirstKeyUnitOnAndHoldsNothing)
{
  Fed fed;
  fed.video = fed.muxer.AddTrack(Create("video", 96, "H264/90000", "packetization-mode=1"), 96);
  ASSERT_EQ(fed.video, 0u);
  EXPECT_TRUE(fed.Push(fed.video, 96, 1, 0, Picture(0x41, 1), 0));    // before any key unit: dropped
  EXPECT_TRUE(fed.Push(fed.video, 96, 2, 3600, Picture(0x65, 2), 40)); // IDR
  EXPECT_TRUE(fed.Push(fed.video, 96, 3, 7200, Picture(0x41, 3), 80));
  EXPECT_TRUE(fed.Push(fed.video, 97, 4, 10800, Picture(0x41, 4), 120)); // another payload type: ignored
  EXPECT_TRUE(fed.muxer.Flush(200, fed.output));

  EXPECT_EQ(fed.output.OccupiedSize() % 188, 0u);
  EXPECT_EQ(fed.PesStarts()[kVideoPid], 2u);
  const CSessionMuxerTrackFigures figures = fed.muxer.GetFigures(fed.video);
  EXPECT_EQ(figures.packets, 3u);
  EXPECT_EQ(figures.unitsDelivered, 2u);
  EXPECT_EQ(figures.unitsDropped, 1u);
}

struct HoldCase
{
  const char *name;
  bool reports;       // both tracks get a sender report after the first units
  DWORD laterArrival; // arrival of the packets after that
  bool writtenBefore; // whether anything was written before the later packets
  bool writtenAfter;
};

void PrintTo(const HoldCase &row, std::ostream *out)
{
  *out << row.name;
}

const HoldCase kHoldCases[] = {
  {"released_by_both_reports", true, 500, false, true},
  {"held_without_reports", false, 500, false, false},
  {"released_when_the_hold_ends", false, CSessionMuxer::kHoldTime + 10, false, true},
};

class SessionMuxerHold : public ::testing::TestWithParam<HoldCase>
{
};

TEST_P(SessionMuxerHold, TwoTracksWaitForTheirSenderReports)
{
  const HoldCase &row = GetParam();
  Fed fed;
  fed.video = fed.muxer.AddTrack(Create("video", 96, "H264/90000", "packetization-mode=1"), 96);
  fed.audio = fed.muxer.AddTrack(Create("audio", 14, "", ""), 14);
  ASSERT_EQ(fed.audio, 1u);
  EXPECT_TRUE(fed.Push(fed.video, 96, 100, 90000, Picture(0x65, 1), 0));
  EXPECT_TRUE(fed.Push(fed.audio, 14, 200, 45000, MpegAudioPayload(), 10));
  EXPECT_EQ(fed.output.OccupiedSize() > 0, row.writtenBefore);
  if (row.reports)
  {
    // Both first timestamps belong to the same instant: 1 s into the NTP second 1000.
    fed.muxer.NoteSenderReport(fed.video, 1000ull << 32, 0);
    fed.muxer.NoteSenderReport(fed.audio, 1000ull << 32, 45000 - 90000);
  }
  EXPECT_TRUE(fed.Push(fed.video, 96, 101, 93600, Picture(0x41, 2), row.laterArrival));
  EXPECT_TRUE(fed.Push(fed.audio, 14, 201, 47351, MpegAudioPayload(), row.laterArrival));
  EXPECT_EQ(fed.output.OccupiedSize() > 0, row.writtenAfter);
  if (row.writtenAfter)
  {
    std::map<unsigned, unsigned> starts = fed.PesStarts();
    EXPECT_EQ(starts[kVideoPid], 2u);
    EXPECT_EQ(starts[kAudioPid], 2u);
  }
  EXPECT_TRUE(fed.muxer.Flush(row.laterArrival + 1, fed.output));
  EXPECT_EQ(fed.muxer.GetFigures(fed.video).unitsDelivered, 2u);
  EXPECT_EQ(fed.muxer.GetFigures(fed.audio).unitsDelivered, 2u);
}

INSTANTIATE_TEST_SUITE_P(, SessionMuxerHold, ::testing::ValuesIn(kHoldCases), [](const auto &info) { return std::string(info.param.name); });

// Reports that come after the hold ended by time do not place a written track again: its times
// would step back, which a decoder takes for broken timestamps.
TEST(SessionMuxer, LateReportsDoNotStepAWrittenTrack)
{
  Fed fed;
  fed.video = fed.muxer.AddTrack(Create("video", 96, "H264/90000", "packetization-mode=1"), 96);
  fed.audio = fed.muxer.AddTrack(Create("audio", 14, "", ""), 14);
  EXPECT_TRUE(fed.Push(fed.video, 96, 100, 90000, Picture(0x65, 1), 0));
  EXPECT_TRUE(fed.Push(fed.audio, 14, 200, 45000, MpegAudioPayload(), 10));
  EXPECT_TRUE(fed.Push(fed.video, 96, 101, 93600, Picture(0x41, 2), CSessionMuxer::kHoldTime + 10));
  ASSERT_GT(fed.output.OccupiedSize(), 0u);
  // These reports put the audio's first unit half a second before the video's.
  fed.muxer.NoteSenderReport(fed.video, 1000ull << 32, 90000);
  fed.muxer.NoteSenderReport(fed.audio, 1000ull << 32, 45000 + 45000);
  EXPECT_TRUE(fed.Push(fed.audio, 14, 201, 47351, MpegAudioPayload(), CSessionMuxer::kHoldTime + 20));
  const std::vector<int64_t> audio = fed.Times(kAudioPid);
  ASSERT_EQ(audio.size(), 2u);
  EXPECT_EQ(audio[1] - audio[0], 2351);
}

TEST(SessionMuxer, RefusesTracksItCannotTake)
{
  CSessionMuxer muxer;
  EXPECT_EQ(muxer.AddTrack(nullptr, 96), UINT_MAX);
  EXPECT_EQ(muxer.AddTrack(Create("audio", 14, "", ""), 14), 0u);
  CLinearBuffer output;
  std::vector<uint8_t> bytes = ScriptedRtspServer::RtpPacket(14, 1, 0, 1, MpegAudioPayload());
  CRtpPacket packet;
  ASSERT_TRUE(packet.Parse(bytes.data(), static_cast<unsigned>(bytes.size())));
  EXPECT_TRUE(muxer.PushPacket(0, packet, 0, 0, output));
  // Once a packet went in, the program is fixed.
  EXPECT_EQ(muxer.AddTrack(Create("audio", 14, "", ""), 14), UINT_MAX);
  EXPECT_TRUE(muxer.PushPacket(5, packet, 0, 0, output)); // an unknown track: nothing happens
  EXPECT_EQ(muxer.GetFigures(0).packets, 1u);
}
} // namespace
