#include "reception/ReorderBuffer.h"

#include "ReceptionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace
{
using receptiontest::CRecordingOutput;
using receptiontest::MakePacket;

// One step of a case: a packet with that extended number arriving at that tick, or (number
// -1) a release at that tick.
struct Step
{
  long long extended;
  unsigned tick;
};

constexpr long long kRelease = -1;

struct ReorderCase
{
  const char *name;
  unsigned maximumPackets;
  unsigned maximumDelay;
  std::vector<Step> steps;
  std::vector<unsigned> delivered;
  unsigned lost;
  unsigned late;
  unsigned duplicates;
  unsigned reordered;
  unsigned held;
};

const ReorderCase kReorderCases[] = {
  {"in_order", 64, 100, {{1, 0}, {2, 1}, {3, 2}}, {1, 2, 3}, 0, 0, 0, 0, 0},
  {"swap_inside_delay", 64, 100, {{1, 0}, {3, 1}, {2, 50}}, {1, 2, 3}, 0, 0, 0, 1, 0},
  {"gap_waits_until_delay", 64, 100, {{1, 0}, {3, 10}, {kRelease, 109}}, {1}, 0, 0, 0, 0, 1},
  {"gap_given_up_at_delay", 64, 100, {{1, 0}, {3, 10}, {4, 20}, {kRelease, 110}}, {1, 3, 4}, 1, 0, 0, 0, 0},
  {"packet_after_give_up_is_late", 64, 100, {{1, 0}, {3, 10}, {kRelease, 110}, {2, 120}}, {1, 3}, 1, 1, 0, 0, 0},
  {"duplicate_of_held", 64, 100, {{1, 0}, {3, 1}, {3, 2}, {2, 3}}, {1, 2, 3}, 0, 0, 1, 1, 0},
  {"duplicate_of_delivered", 64, 100, {{1, 0}, {2, 1}, {1, 2}, {2, 3}, {3, 4}}, {1, 2, 3}, 0, 0, 2, 0, 0},
  // Lost stays lost: a copy of a number given up is late, not a duplicate.
  {"late_not_duplicate_after_loss", 64, 0, {{1, 0}, {3, 1}, {2, 2}, {2, 3}}, {1, 3}, 1, 2, 0, 0, 0},
  {"older_than_start_is_late", 64, 100, {{10, 0}, {9, 1}}, {10}, 0, 1, 0, 0, 0},
  // Two gaps: the second is waited for from the arrival of the packets after it.
  {"second_gap_waits_for_its_packets", 64, 100, {{1, 0}, {3, 10}, {6, 90}, {kRelease, 110}, {kRelease, 189}}, {1, 3}, 1, 0, 0, 0, 1},
  {"second_gap_given_up", 64, 100, {{1, 0}, {3, 10}, {6, 90}, {kRelease, 110}, {kRelease, 190}}, {1, 3, 6}, 3, 0, 0, 0, 0},
  // The packet that waits longest need not be the lowest one held.
  {"wait_counts_from_earliest_arrival", 64, 100, {{1, 0}, {5, 10}, {3, 80}, {kRelease, 109}, {kRelease, 110}}, {1, 3, 5}, 2, 0, 0, 1, 0},
  // With no delay the packets go out as they come, less those older than what went out.
  {"no_delay", 64, 0, {{1, 0}, {3, 0}, {2, 0}, {4, 0}}, {1, 3, 4}, 1, 1, 0, 0, 0},
  // More held than allowed: the gap is given up at once.
  {"held_packets_bounded", 4, 1000, {{1, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 4}, {7, 5}}, {1, 3, 4, 5, 6, 7}, 1, 0, 0, 0, 0},
  {"held_packets_at_bound_wait", 4, 1000, {{1, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 4}}, {1}, 0, 0, 0, 0, 4},
  // Beyond the ring (64 slots here): what is more than a ring behind is given up.
  {"far_ahead_skips", 4, 1000, {{1, 0}, {100, 1}}, {1}, 35, 0, 0, 0, 1},
  {"long_gap_counted_exactly", 4096, 0, {{1, 0}, {2001, 1}}, {1, 2001}, 1999, 0, 0, 0, 0},
};

class ReorderBuffer : public ::testing::TestWithParam<ReorderCase>
{
};

TEST_P(ReorderBuffer, ReleasesInOrderAndCounts)
{
  const ReorderCase &row = GetParam();
  CReorderBuffer buffer;
  ASSERT_TRUE(buffer.Initialize(row.maximumPackets, row.maximumDelay));
  CRecordingOutput output;
  for (const Step &step : row.steps)
  {
    if (step.extended == kRelease)
    {
      buffer.Release(step.tick, &output);
      continue;
    }
    CRtpPacket *packet = MakePacket(static_cast<unsigned>(step.extended));
    ASSERT_NE(nullptr, packet);
    if (buffer.Insert(static_cast<uint64_t>(step.extended), packet, step.tick, &output) != ReorderVerdict::Taken)
      delete packet;
  }
  EXPECT_EQ(row.delivered, output.delivered);
  EXPECT_EQ(row.lost, buffer.GetLostCount());
  EXPECT_EQ(row.late, buffer.GetLateCount());
  EXPECT_EQ(row.duplicates, buffer.GetDuplicateCount());
  EXPECT_EQ(row.reordered, buffer.GetReorderedCount());
  EXPECT_EQ(row.held, buffer.GetHeldCount());
  EXPECT_EQ(row.delivered.size(), buffer.GetDeliveredCount());
}

INSTANTIATE_TEST_SUITE_P(, ReorderBuffer, ::testing::ValuesIn(kReorderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReorderBufferDeadline, IsEarliestArrivalPlusDelay)
{
  CReorderBuffer buffer;
  ASSERT_TRUE(buffer.Initialize(64, 100));
  CRecordingOutput output;
  DWORD deadline = 0;
  ASSERT_EQ(ReorderVerdict::Taken, buffer.Insert(1, MakePacket(1), 1000, &output));
  EXPECT_FALSE(buffer.GetNextDeadline(&deadline));
  ASSERT_EQ(ReorderVerdict::Taken, buffer.Insert(5, MakePacket(5), 1010, &output));
  ASSERT_EQ(ReorderVerdict::Taken, buffer.Insert(3, MakePacket(3), 1050, &output));
  ASSERT_TRUE(buffer.GetNextDeadline(&deadline));
  EXPECT_EQ(1110u, deadline);
  // 2 fills the first gap: 3 goes out, 5 still waits from its own arrival.
  ASSERT_EQ(ReorderVerdict::Taken, buffer.Insert(2, MakePacket(2), 1060, &output));
  ASSERT_TRUE(buffer.GetNextDeadline(&deadline));
  EXPECT_EQ(1110u, deadline);
  buffer.Release(1110, &output);
  EXPECT_FALSE(buffer.GetNextDeadline(&deadline));
  EXPECT_EQ((std::vector<unsigned>{1, 2, 3, 5}), output.delivered);
}

TEST(ReorderBufferLoss, IsAnnouncedWithThePacketAfterIt)
{
  CReorderBuffer buffer;
  ASSERT_TRUE(buffer.Initialize(64, 0));
  CRecordingOutput output;
  for (unsigned number : {1u, 2u, 5u, 6u, 8u})
    buffer.Insert(number, MakePacket(number), 0, &output);
  EXPECT_EQ((std::vector<unsigned>{1, 2, 5, 6, 8}), output.delivered);
  EXPECT_EQ((std::vector<unsigned>{0, 0, 2, 0, 1}), output.lostBefore);
  // A new start is no loss.
  buffer.Flush(&output);
  buffer.Insert(100, MakePacket(100), 1, &output);
  EXPECT_EQ(0u, output.lostBefore.back());
}

TEST(ReorderBufferDeadline, SurvivesTheTickWrap)
{
  CReorderBuffer buffer;
  ASSERT_TRUE(buffer.Initialize(64, 100));
  CRecordingOutput output;
  buffer.Insert(1, MakePacket(1), 0xFFFFFFF0u, &output);
  buffer.Insert(3, MakePacket(3), 0xFFFFFFF8u, &output);
  buffer.Release(0x50, &output); // 0x58 ticks after the packet arrived
  EXPECT_EQ(1u, buffer.GetHeldCount());
  buffer.Release(0x5C, &output);
  EXPECT_EQ(0u, buffer.GetHeldCount());
  EXPECT_EQ(1u, buffer.GetLostCount());
}

TEST(ReorderBufferFlush, ReleasesAllAndCountsTheGapsBetween)
{
  CReorderBuffer buffer;
  ASSERT_TRUE(buffer.Initialize(64, 1000));
  CRecordingOutput output;
  for (unsigned number : {1u, 4u, 6u, 5u})
    buffer.Insert(number, MakePacket(number), 0, &output);
  buffer.Flush(&output);
  EXPECT_EQ((std::vector<unsigned>{1, 4, 5, 6}), output.delivered);
  EXPECT_EQ(2u, buffer.GetLostCount());
  EXPECT_FALSE(buffer.IsStarted());
  // The next packet starts the sequence again, wherever it is; a number the old sequence
  // delivered is late in the new one, not a duplicate.
  EXPECT_EQ(ReorderVerdict::Taken, buffer.Insert(2, MakePacket(2), 1, &output));
  EXPECT_EQ(2u, output.delivered.back());
  CRtpPacket *old = MakePacket(1);
  EXPECT_EQ(ReorderVerdict::Late, buffer.Insert(1, old, 2, &output));
  delete old;
  EXPECT_EQ(0u, buffer.GetDuplicateCount());
}

TEST(ReorderBufferLifetime, HeldPacketsAreFreedWithTheBuffer)
{
  // Under the address sanitizer a leak of a held packet fails this test.
  CRecordingOutput output;
  auto buffer = std::make_unique<CReorderBuffer>();
  ASSERT_TRUE(buffer->Initialize(64, 1000));
  buffer->Insert(1, MakePacket(1), 0, &output);
  buffer->Insert(3, MakePacket(3), 0, &output);
  buffer->Insert(9, MakePacket(9), 0, &output);
  EXPECT_EQ(2u, buffer->GetHeldCount());
  buffer.reset();
  ASSERT_TRUE(CReorderBuffer().Initialize(64, 10));
}

// A stream through a jittery, lossy, duplicating link, released once per tick: whatever comes,
// the packets go out in strictly rising order, none later than the delay after its arrival,
// and every number of the span is either delivered or counted lost, exactly once.
TEST(ReorderBufferStream, OrderLatencyAndExactCountsUnderFaults)
{
  constexpr unsigned kPackets = 20000;
  static constexpr unsigned kDelay = 40;
  std::mt19937 random(1234);
  std::uniform_int_distribution<unsigned> jitter(0, 60);
  std::uniform_int_distribution<unsigned> percent(0, 99);
  struct Arrival
  {
    unsigned tick;
    unsigned extended;
  };
  std::vector<Arrival> arrivals;
  unsigned sentDuplicates = 0;
  for (unsigned i = 0; i < kPackets; i++)
  {
    if (percent(random) < 2)
      continue; // lost on the way
    const unsigned sent = i / 4; // four packets per tick
    arrivals.push_back({sent + jitter(random), i});
    if (percent(random) < 2)
    {
      arrivals.push_back({sent + jitter(random), i});
      sentDuplicates++;
    }
  }
  std::stable_sort(arrivals.begin(), arrivals.end(), [](const Arrival &a, const Arrival &b) { return a.tick < b.tick; });

  class CTimedOutput : public CReorderBufferOutput
  {
  public:
    void Deliver(CRtpPacket *packet, unsigned lostBefore) override
    {
      this->lost += lostBefore;
      const unsigned extended = packet->GetTimestamp();
      EXPECT_TRUE(this->delivered.empty() || extended > this->delivered.back());
      EXPECT_LE(this->now - packet->GetSynchronizationSourceIdentifier(), kDelay) << "packet " << extended;
      this->delivered.push_back(extended);
      delete packet;
    }
    DWORD now = 0;
    std::vector<unsigned> delivered;
    uint64_t lost = 0;
  } output;

  CReorderBuffer buffer;
  ASSERT_TRUE(buffer.Initialize(4096, kDelay));
  size_t next = 0;
  unsigned refused = 0;
  const unsigned lastTick = arrivals.back().tick + kDelay + 1;
  for (DWORD tick = 0; tick <= lastTick; tick++)
  {
    output.now = tick;
    for (; next < arrivals.size() && arrivals[next].tick == tick; next++)
    {
      // The extended number rides in the timestamp, the arrival tick in the SSRC.
      CRtpPacket *packet = MakePacket(arrivals[next].extended, tick, 33, arrivals[next].extended);
      if (buffer.Insert(arrivals[next].extended, packet, tick, &output) != ReorderVerdict::Taken)
      {
        refused++;
        delete packet;
      }
    }
    buffer.Release(tick, &output);
  }
  EXPECT_EQ(0u, buffer.GetHeldCount());
  const uint64_t span = output.delivered.back() - arrivals.front().extended + 1;
  EXPECT_EQ(span, buffer.GetDeliveredCount() + buffer.GetLostCount());
  EXPECT_EQ(buffer.GetLostCount(), output.lost); // every loss announced with the packet after it
  EXPECT_EQ(arrivals.size(), buffer.GetDeliveredCount() + refused);
  EXPECT_EQ(refused, buffer.GetLateCount() + buffer.GetDuplicateCount());
  EXPECT_LE(buffer.GetDuplicateCount(), sentDuplicates);
  EXPECT_GT(buffer.GetReorderedCount(), 0u);
}
} // namespace
