#include "reception/InterarrivalJitter.h"
#include "reception/PayloadTypeSet.h"

#include "sdp/MediaDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct JitterCase
{
  const char *name;
  unsigned clockRate;
  // (RTP timestamp, arrival tick) per packet.
  std::vector<std::pair<unsigned, unsigned>> packets;
  unsigned jitter;
};

const JitterCase kJitterCases[] = {
  {"steady_spacing", 90000, {{0, 100}, {900, 110}, {1800, 120}, {2700, 130}}, 0},
  // One packet 10 ms (900 units) late: 900 / 16, then 1744 / 16 as the next is on time again.
  {"one_late_packet", 90000, {{0, 100}, {900, 120}}, 56},
  {"late_then_on_time", 90000, {{0, 100}, {900, 120}, {1800, 120}}, 109},
  // Timestamp and arrival both wrap: only the differences count.
  {"timestamps_wrap", 90000, {{0xFFFFFC7Cu, 1000}, {0x00000000u, 1010}, {0x00000384u, 1020}}, 0},
  {"ticks_wrap", 1000, {{0, 0xFFFFFFF6u}, {10, 0}, {20, 10}}, 0},
  {"no_clock", 0, {{0, 100}, {900, 500}}, 0},
};

class Jitter : public ::testing::TestWithParam<JitterCase>
{
};

TEST_P(Jitter, FollowsTheRecurrence)
{
  const JitterCase &row = GetParam();
  CInterarrivalJitter jitter;
  jitter.SetClockRate(row.clockRate);
  for (const auto &[timestamp, tick] : row.packets)
    jitter.Update(timestamp, tick);
  EXPECT_EQ(row.jitter, jitter.GetJitter());
}

INSTANTIATE_TEST_SUITE_P(, Jitter, ::testing::ValuesIn(kJitterCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(JitterUnits, MicrosecondsFromTheClock)
{
  CInterarrivalJitter jitter;
  jitter.SetClockRate(90000);
  jitter.Update(0, 100);
  jitter.Update(900, 120);
  EXPECT_EQ(56u * 1000000 / 90000, jitter.GetJitterMicroseconds());
  jitter.Reset();
  EXPECT_EQ(0u, jitter.GetJitter());
}

TEST(PayloadTypes, FromTheMediaDescription)
{
  CMediaDescription description;
  const wchar_t *line = L"m=video 0 RTP/AVP 33 96 127";
  ASSERT_NE(0u, description.Parse(line, static_cast<unsigned>(wcslen(line))));
  CPayloadTypeSet types;
  EXPECT_TRUE(types.IsAccepted(14)); // empty: everything
  ASSERT_TRUE(types.AddMediaFormats(&description));
  EXPECT_TRUE(types.IsAccepted(33));
  EXPECT_TRUE(types.IsAccepted(96));
  EXPECT_TRUE(types.IsAccepted(127));
  EXPECT_FALSE(types.IsAccepted(32));
  EXPECT_FALSE(types.IsAccepted(0));
  EXPECT_FALSE(types.IsAccepted(128));
  EXPECT_FALSE(types.AddMediaFormats(nullptr));
  types.Add(200); // not an RTP payload type
  EXPECT_FALSE(types.IsAccepted(200));
  types.Clear();
  EXPECT_TRUE(types.IsEmpty());
}
} // namespace
