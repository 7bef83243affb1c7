#include "mpegts/TimestampAligner.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace
{
constexpr int64_t kOffset = CTimestampAligner::kStartOffset;
constexpr uint64_t kNtpSecond = uint64_t{1} << 32;

// ---------------------------------------------------------------------------------------------
// One track: unwrapping and scaling

struct TrackCase
{
  const char *name;
  unsigned clockRate;
  std::vector<uint32_t> timestamps;
  std::vector<int64_t> expected; // 90 kHz, from the start offset
};

const TrackCase kTrackCases[] = {
    {"Video90k", 90000, {1000, 4600, 8200}, {0, 3600, 7200}},
    {"WrapsForward", 90000, {0xFFFFF000u, 0xFFFFFF00u, 0x00000100u, 0x00001000u}, {0, 0xF00, 0x1100, 0x2000}},
    {"ReorderedAcrossTheWrap", 90000, {0xFFFFFFF0u, 0x00000010u, 0xFFFFFFFFu, 0x00000020u}, {0, 0x20, 0x0F, 0x30}},
    {"BeforeTheFirst", 90000, {5000, 4000, 6000}, {0, -1000, 1000}},
    {"Audio48k", 48000, {0, 1024, 2048, 48000, 4800000}, {0, 1920, 3840, 90000, 9000000}},
    // 44.1 kHz frames of 1024 samples are 2089.795... ticks: each time is rounded down from the
    // track's start, so the error never exceeds one tick however long the track runs.
    {"Audio44k1NoDrift", 44100, {7, 7 + 1024, 7 + 2048, 7 + 44100 * 3600u, 7 + 1024 * 1000000u}, {0, 2089, 4179, 324000000, 2089795918}},
    {"Audio44k1WrapsWithoutDrift", 44100, {0xFFFF0000u, 0x00010000u}, {0, 267493}},
    {"Speech8k", 8000, {160, 320, 480, 8160}, {0, 1800, 3600, 90000}},
    {"Speech8kBackwardsAcrossTheWrap", 8000, {100, 0xFFFFFF9Cu}, {0, -2250}},
};

class TrackTimes : public ::testing::TestWithParam<TrackCase>
{
};

TEST_P(TrackTimes, AreUnwrappedAndScaledFromTheFirst)
{
  const TrackCase &test = GetParam();
  CTimestampAligner aligner;
  ASSERT_EQ(0u, aligner.AddTrack(test.clockRate));
  for (size_t index = 0; index < test.timestamps.size(); index++)
  {
    int64_t time = 0;
    ASSERT_TRUE(aligner.GetTime(0, test.timestamps[index], static_cast<DWORD>(1000 + index), &time));
    EXPECT_EQ(kOffset + test.expected[index], time) << "timestamp " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(, TrackTimes, ::testing::ValuesIn(kTrackCases),
                         [](const ::testing::TestParamInfo<TrackCase> &info) { return info.param.name; });

TEST(TrackTimesLongRun, StayOnTheExactScaleOverManyWraps)
{
  // 30 hours of 44.1 kHz audio in 1024-sample frames wraps the 32-bit timestamp once; every time
  // stays within a tick below the exact value.
  CTimestampAligner aligner;
  ASSERT_EQ(0u, aligner.AddTrack(44100));
  const uint64_t frames = 30ull * 3600 * 44100 / 1024;
  int64_t time = 0;
  for (uint64_t frame = 0; frame <= frames; frame += 997)
  {
    const uint64_t samples = frame * 1024;
    ASSERT_TRUE(aligner.GetTime(0, static_cast<uint32_t>(samples + 12345), 0, &time));
    const int64_t exact = static_cast<int64_t>(samples * 90000 / 44100);
    ASSERT_EQ(kOffset + exact, time) << "frame " << frame;
  }
}

TEST(TrackTimesArguments, UnknownTracksAndRatesAreRefused)
{
  CTimestampAligner aligner;
  EXPECT_EQ(UINT_MAX, aligner.AddTrack(0));
  int64_t time = 0;
  EXPECT_FALSE(aligner.GetTime(0, 1, 0, &time));
  ASSERT_EQ(0u, aligner.AddTrack(90000));
  EXPECT_FALSE(aligner.GetTime(0, 1, 0, nullptr));
  EXPECT_FALSE(aligner.SetSenderReport(1, 0, 0));
  for (unsigned index = 1; index < CTimestampAligner::kMaximumTracks; index++)
    EXPECT_EQ(index, aligner.AddTrack(8000));
  EXPECT_EQ(UINT_MAX, aligner.AddTrack(8000));
}

// ---------------------------------------------------------------------------------------------
// Several tracks: one clock

struct Report
{
  unsigned track;
  uint64_t ntp;
  uint32_t rtp;
};

struct Packet
{
  unsigned track;
  uint32_t rtp;
  DWORD arrival; // ms
  int64_t expected; // 90 kHz, from the start offset
};

struct AlignCase
{
  const char *name;
  std::vector<unsigned> rates;
  std::vector<Report> reportsFirst; // known before any packet
  std::vector<Packet> packets;
  std::vector<bool> aligned; // per track at the end
};

// Track 0 video at 90 kHz, track 1 audio at 48 kHz (or 8 kHz). NTP time 1000 s + fraction.
const uint64_t kNtp = 1000 * kNtpSecond;

const AlignCase kAlignCases[] = {
    // Audio's first packet arrives 40 ms after video's: it starts 40 ms later.
    {"ByArrival", {90000, 48000},
     {},
     {{0, 500000, 10000, 0}, {1, 77, 10040, 3600}, {0, 503600, 10041, 3600}, {1, 77 + 1920, 10060, 3600 + 3600}},
     {false, false}},
    // The reports say audio timestamp 48077 is the instant of video timestamp 500000 + 1 s: the
    // arrival times do not matter.
    {"BySenderReports", {90000, 48000},
     {{0, kNtp, 500000}, {1, kNtp + kNtpSecond, 48077}},
     {{0, 500000, 10000, 0}, {1, 48077 - 4800, 99999, 90000 - 9000}, {1, 48077, 0, 90000}},
     {true, true}},
    // Half a second in the NTP fraction: video 180000 is 1.5 s after NTP 1000 s, and so is audio
    // 13000; the audio report lies before its first packet.
    {"BySenderReportsFractions", {90000, 8000},
     {{0, kNtp + kNtpSecond / 2, 90000}, {1, kNtp, 1000}},
     {{0, 180000, 500, 0}, {1, 1000 + 12000, 800, 0}, {1, 1000 + 12000 + 160, 820, 1800}},
     {true, true}},
    // Audio arrives first and is the reference (2 s after its report, NTP 1002 s); video's report
    // (NTP 1002 s) lies 2 s of RTP ticks before its first packet, across the wrap: video starts 2 s
    // after audio.
    {"AudioFirst", {90000, 48000},
     {{0, kNtp + 2 * kNtpSecond, 0xFFFFFFFFu - 2 * 90000 + 1}, {1, kNtp, 0}},
     {{1, 96000, 500, 0}, {0, 0, 510, 180000}},
     {true, true}},
    // Only one track has reports: arrival decides.
    {"OneReportIsNotEnough", {90000, 48000},
     {{1, kNtp, 0}},
     {{0, 1000, 2000, 0}, {1, 4800, 2100, 9000}},
     {false, false}},
    // The tick counter wraps between the two first packets, 60 ms apart.
    {"ArrivalAcrossTheTickWrap", {90000, 8000},
     {},
     {{0, 1000, 0xFFFFFFE2u, 0}, {1, 0, 30, 5400}, {1, 160, 0, 5400 + 1800}},
     {false, false}},
};

class TrackAlignment : public ::testing::TestWithParam<AlignCase>
{
};

TEST_P(TrackAlignment, PutsEveryTrackOnOneClock)
{
  const AlignCase &test = GetParam();
  CTimestampAligner aligner;
  for (unsigned rate : test.rates)
    aligner.AddTrack(rate);
  for (const Report &report : test.reportsFirst)
    ASSERT_TRUE(aligner.SetSenderReport(report.track, report.ntp, report.rtp));
  for (size_t index = 0; index < test.packets.size(); index++)
  {
    const Packet &packet = test.packets[index];
    int64_t time = 0;
    ASSERT_TRUE(aligner.GetTime(packet.track, packet.rtp, packet.arrival, &time));
    EXPECT_EQ(kOffset + packet.expected, time) << "packet " << index;
  }
  for (unsigned track = 0; track < test.aligned.size(); track++)
    EXPECT_EQ(test.aligned[track], aligner.IsAligned(track)) << "track " << track;
}

INSTANTIATE_TEST_SUITE_P(, TrackAlignment, ::testing::ValuesIn(kAlignCases),
                         [](const ::testing::TestParamInfo<AlignCase> &info) { return info.param.name; });

TEST(TrackAlignmentLater, ReportsArrivingLaterPlaceATrackOnce)
{
  CTimestampAligner aligner;
  ASSERT_EQ(0u, aligner.AddTrack(90000));
  ASSERT_EQ(1u, aligner.AddTrack(48000));
  int64_t time = 0;
  ASSERT_TRUE(aligner.GetTime(0, 90000, 1000, &time));
  ASSERT_TRUE(aligner.GetTime(1, 48000, 1100, &time));
  EXPECT_EQ(kOffset + 9000, time) << "by arrival: 100 ms later";
  EXPECT_FALSE(aligner.IsAligned(1));

  // Reports: audio 48000 is the instant of video 90000 + 30 ms.
  ASSERT_TRUE(aligner.SetSenderReport(1, kNtp + kNtpSecond, 48000 + 48000));
  EXPECT_FALSE(aligner.IsAligned(1));
  ASSERT_TRUE(aligner.SetSenderReport(0, kNtp + kNtpSecond, 90000 + 90000 + 2700));
  EXPECT_TRUE(aligner.IsAligned(0));
  EXPECT_TRUE(aligner.IsAligned(1));
  ASSERT_TRUE(aligner.GetTime(1, 48000 + 1024, 5000, &time));
  EXPECT_EQ(kOffset + 2700 + 1920, time);
  ASSERT_TRUE(aligner.GetTime(0, 90000 + 3600, 5000, &time));
  EXPECT_EQ(kOffset + 3600, time) << "the first track never moves";

  // A later report with another offset changes nothing any more.
  ASSERT_TRUE(aligner.SetSenderReport(1, kNtp + 5 * kNtpSecond, 48000));
  ASSERT_TRUE(aligner.GetTime(1, 48000 + 2048, 9000, &time));
  EXPECT_EQ(kOffset + 2700 + 3840, time);
}
} // namespace
