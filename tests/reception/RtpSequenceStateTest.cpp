#include "reception/RtpSequenceState.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using V = RtpSequenceVerdict;

struct SequenceCase
{
  const char *name;
  std::vector<unsigned> numbers;
  std::vector<V> verdicts;
  // Extended numbers of the packets, less the first cycle (the first packet's number as it came).
  std::vector<long long> extended;
  unsigned highest;  // as a report carries it
  unsigned expected;
  unsigned received;
  int cumulativeLost;
};

const SequenceCase kSequenceCases[] = {
  {"in_order", {10, 11, 12, 13}, {V::Probation, V::Started, V::Accepted, V::Accepted}, {10, 11, 12, 13}, 13, 4, 4, 0},
  {"wrap_at_65535", {65534, 65535, 0, 1}, {V::Probation, V::Started, V::Accepted, V::Accepted}, {65534, 65535, 65536, 65537},
   0x00010001, 4, 4, 0},
  {"wrap_during_probation", {65535, 0, 1}, {V::Probation, V::Started, V::Accepted}, {65535, 65536, 65537}, 0x00010001, 3, 3, 0},
  {"late_packet_across_wrap", {65534, 65535, 1, 0}, {V::Probation, V::Started, V::Accepted, V::Accepted},
   {65534, 65535, 65537, 65536}, 0x00010001, 4, 4, 0},
  {"loss_counted", {100, 101, 105, 106}, {V::Probation, V::Started, V::Accepted, V::Accepted}, {100, 101, 105, 106}, 106, 7, 4, 3},
  // Repeated packets count as received: the loss of a report may go below 0.
  {"duplicate_makes_loss_negative", {5, 6, 6, 7}, {V::Probation, V::Started, V::Accepted, V::Accepted}, {5, 6, 6, 7}, 7, 3, 4, -1},
  {"late_from_before_the_first", {5, 6, 3}, {V::Probation, V::Started, V::Accepted}, {5, 6, 3}, 6, 2, 3, -1},
  // The second close to the first confirms it: after a loss, or reordered.
  {"probation_after_loss", {10, 12, 13, 14}, {V::Probation, V::Started, V::Accepted, V::Accepted}, {10, 12, 13, 14}, 14, 5, 4, 1},
  {"probation_reordered", {11, 10, 12}, {V::Probation, V::Started, V::Accepted}, {11, 10, 12}, 12, 3, 3, 0},
  // 65535 is one below the first packet: the cycles count from the first packet's.
  {"probation_reordered_across_wrap", {0, 65535, 1}, {V::Probation, V::Started, V::Accepted}, {0, -1, 1}, 1, 3, 3, 0},
  // A second far from the first (or a copy of it): the probation starts again at the second.
  {"probation_starts_again", {10, 5000, 5001, 5002}, {V::Probation, V::Probation, V::Started, V::Accepted}, {10, 5000, 5001, 5002}, 5002, 3, 3, 0},
  {"probation_copy_starts_again", {10, 10, 11}, {V::Probation, V::Probation, V::Started}, {10, 10, 11}, 11, 2, 2, 0},
  // A jump not confirmed by the next packet is refused and the sequence goes on.
  {"single_jump_refused", {1, 2, 3, 20000, 4}, {V::Probation, V::Started, V::Accepted, V::Jump, V::Accepted}, {1, 2, 3, -1, 4}, 4, 4, 4, 0},
  // A jump confirmed by the packet after it: the sequence restarts at the jumped packet.
  {"jump_confirmed_restarts", {1, 2, 3, 20000, 20001, 20002}, {V::Probation, V::Started, V::Accepted, V::Jump, V::Restart, V::Accepted},
   {1, 2, 3, -1, 20001, 20002}, 20002, 3, 3, 0},
  // Back by more than the misorder window is a jump too; forward by less than the dropout is loss.
  {"far_back_is_jump", {1000, 1001, 800}, {V::Probation, V::Started, V::Jump}, {1000, 1001, -1}, 1001, 2, 2, 0},
  {"near_back_is_late", {1000, 1001, 950}, {V::Probation, V::Started, V::Accepted}, {1000, 1001, 950}, 1001, 2, 3, -1},
  {"forward_below_dropout", {1, 2, 2999}, {V::Probation, V::Started, V::Accepted}, {1, 2, 2999}, 2999, 2999, 3, 2996},
  {"forward_at_dropout_is_jump", {1, 2, 3002}, {V::Probation, V::Started, V::Jump}, {1, 2, -1}, 2, 2, 2, 0},
};

class SequenceState : public ::testing::TestWithParam<SequenceCase>
{
};

TEST_P(SequenceState, ExtendsCountsAndRestarts)
{
  const SequenceCase &row = GetParam();
  CRtpSequenceState state;
  ASSERT_EQ(row.numbers.size(), row.verdicts.size());
  uint64_t firstCycle = 0;
  for (size_t i = 0; i < row.numbers.size(); i++)
  {
    uint64_t extended = 0;
    EXPECT_EQ(row.verdicts[i], state.Update(row.numbers[i], &extended)) << "packet " << i;
    if (i == 0)
      firstCycle = extended - row.numbers[0];
    if (row.extended[i] >= 0 && row.verdicts[i] != V::Restart)
    {
      EXPECT_EQ(static_cast<uint64_t>(row.extended[i]), extended - firstCycle) << "packet " << i;
    }
  }
  EXPECT_TRUE(state.IsValid());
  EXPECT_EQ(row.highest, state.GetExtendedHighestSequenceNumber());
  EXPECT_EQ(row.expected, state.GetExpected());
  EXPECT_EQ(row.received, state.GetReceived());
  EXPECT_EQ(row.cumulativeLost, state.GetCumulativeLost());
}

INSTANTIATE_TEST_SUITE_P(, SequenceState, ::testing::ValuesIn(kSequenceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SequenceStateRestart, JumpedPacketIsTheNewBase)
{
  CRtpSequenceState state;
  uint64_t extended = 0;
  for (unsigned number : {1u, 2u, 3u})
    state.Update(number, &extended);
  ASSERT_EQ(RtpSequenceVerdict::Jump, state.Update(40000, &extended));
  ASSERT_EQ(RtpSequenceVerdict::Restart, state.Update(40001, &extended));
  EXPECT_EQ(extended - 1, state.GetBaseExtended());
  EXPECT_EQ(40001u, state.GetExtendedHighestSequenceNumber());
  EXPECT_EQ(2u, state.GetExpected());
  EXPECT_EQ(2u, state.GetReceived());
}

TEST(SequenceStateFraction, CountsEachIntervalOnItsOwn)
{
  CRtpSequenceState state;
  uint64_t extended = 0;
  // 0..9 with 3 and 7 missing: 8 of 10.
  for (unsigned number : {0u, 1u, 2u, 4u, 5u, 6u, 8u, 9u})
    state.Update(number, &extended);
  EXPECT_EQ((2u << 8) / 10, state.TakeFractionLost());
  // 10..13 all there: nothing lost in this interval.
  for (unsigned number : {10u, 11u, 12u, 13u})
    state.Update(number, &extended);
  EXPECT_EQ(0u, state.TakeFractionLost());
  // Duplicates only: more received than expected gives 0, not a wrapped value.
  state.Update(13, &extended);
  EXPECT_EQ(0u, state.TakeFractionLost());
  EXPECT_EQ(1, state.GetCumulativeLost());
}

TEST(SequenceStateFraction, NothingBeforeTheSequenceRuns)
{
  CRtpSequenceState state;
  uint64_t extended = 0;
  EXPECT_EQ(RtpSequenceVerdict::Probation, state.Update(7, &extended));
  EXPECT_FALSE(state.IsValid());
  EXPECT_EQ(0u, state.GetExpected());
  EXPECT_EQ(0u, state.GetExtendedHighestSequenceNumber());
  EXPECT_EQ(0u, state.TakeFractionLost());
}
} // namespace
