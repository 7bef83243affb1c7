// The reception's next deadline in the worker state: the earliest one noted in a pass is kept,
// also across a wrap of the tick count, and the wait at the end of the pass never goes past it.

#include "session/RtspWorkerState.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct DeadlineCase
{
  const char *name;
  std::vector<DWORD> deadlines;
  DWORD now;
  unsigned longest;
  unsigned wait;
};

class ReceptionDeadline : public ::testing::TestWithParam<DeadlineCase>
{
};
} // namespace

TEST_P(ReceptionDeadline, BoundsTheWait)
{
  const DeadlineCase &row = GetParam();
  CRtspWorkerState worker;
  for (const DWORD deadline : row.deadlines)
    worker.NoteReceptionDeadline(deadline);
  EXPECT_EQ(worker.hasReceptionDeadline, !row.deadlines.empty());
  EXPECT_EQ(worker.GetReceptionWait(row.now, row.longest), row.wait);
}

INSTANTIATE_TEST_SUITE_P(, ReceptionDeadline,
                         ::testing::Values(DeadlineCase{"none_waits_the_longest", {}, 1000, 50, 50},
                                           DeadlineCase{"further_than_the_longest", {2000}, 1000, 50, 50},
                                           DeadlineCase{"earliest_of_several", {1400, 1020, 1300}, 1000, 50, 20},
                                           DeadlineCase{"passed_waits_nothing", {990}, 1000, 50, 0},
                                           DeadlineCase{"due_now_waits_nothing", {1000}, 1000, 50, 0},
                                           DeadlineCase{"across_the_wrap", {0xFFFFFFF0u + 30, 0xFFFFFFF0u + 100}, 0xFFFFFFF0u, 50, 30}),
                         [](const ::testing::TestParamInfo<DeadlineCase> &info) { return std::string(info.param.name); });
