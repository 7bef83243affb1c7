#include "reception/RtpReceiver.h"

#include "ReceptionTestSupport.h"
#include "rtp/ReportBlock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using receptiontest::CRecordingOutput;
using receptiontest::MakePacket;

constexpr unsigned kSource = 0x01020304;
constexpr unsigned kOther = 0x0A0B0C0D;

struct Arrival
{
  unsigned sequenceNumber;
  unsigned ssrc;
  unsigned tick;
  unsigned payloadType = 33;
};

enum class Setup
{
  FirstSource,
  TransportNamesSource,
  TransportNamesOther,
  GoodbyeAfterThird,
};

struct SourceCase
{
  const char *name;
  Setup setup;
  std::vector<Arrival> arrivals;
  std::vector<unsigned> delivered;
  unsigned foreign;
  unsigned switches;
  unsigned lost = 0;
};

// Packets 1..n of the track's source a millisecond apart, then what the case adds.
std::vector<Arrival> Run(unsigned ssrc, unsigned first, unsigned count, unsigned tick, unsigned step = 1)
{
  std::vector<Arrival> arrivals;
  for (unsigned i = 0; i < count; i++)
    arrivals.push_back({first + i, ssrc, tick + i * step});
  return arrivals;
}

std::vector<Arrival> Join(std::initializer_list<std::vector<Arrival>> parts)
{
  std::vector<Arrival> all;
  for (const auto &part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

const SourceCase kSourceCases[] = {
  {"first_source_is_the_tracks", Setup::FirstSource, Join({Run(kSource, 1, 3, 0), Run(kOther, 100, 3, 3)}), {1, 2, 3}, 3, 0},
  {"transport_source_only", Setup::TransportNamesSource, Join({Run(kOther, 100, 2, 0), Run(kSource, 1, 3, 2)}), {1, 2, 3}, 2, 0},
  // The named source never sends: a run of another one takes over (the run's first packets are
  // foreign, the one completing the run starts the new sequence).
  {"transport_source_silent", Setup::TransportNamesOther, Run(kSource, 1, 6, 0), {4, 5, 6}, 3, 1},
  // Another source while the track's still talks: foreign, however long its run.
  {"other_run_while_source_talks", Setup::FirstSource,
   Join({Run(kSource, 1, 2, 0), Run(kOther, 50, 6, 2), Run(kSource, 3, 1, 8)}), {1, 2, 3}, 6, 0},
  // Silent for the silence time, then a run in sequence takes over.
  {"silent_source_replaced_by_run", Setup::FirstSource, Join({Run(kSource, 1, 2, 0), Run(kOther, 50, 6, 3000)}), {1, 2, 53, 54, 55}, 3, 1},
  // A run broken by a gap starts counting again.
  {"broken_run_counts_again", Setup::FirstSource,
   Join({Run(kSource, 1, 2, 0), Run(kOther, 50, 3, 3000), Run(kOther, 60, 4, 3003)}), {1, 2, 63}, 6, 1},
  // After a goodbye of the track's source the next source takes over at once.
  {"goodbye_then_new_source", Setup::GoodbyeAfterThird, Join({Run(kSource, 1, 3, 0), Run(kOther, 70, 3, 5)}), {1, 2, 3, 70, 71, 72}, 0, 1},
  // The numbers of the refused packets are gaps of the track's sequence: no media came with them.
  {"payload_type_not_listed", Setup::FirstSource,
   {{1, kSource, 0}, {2, kSource, 1}, {3, kSource, 2, 96}, {4, kSource, 3, 34}, {5, kSource, 4}}, {1, 2, 5}, 2, 0, 2},
};

class ReceiverSources : public ::testing::TestWithParam<SourceCase>
{
};

TEST_P(ReceiverSources, OnlyTheTracksSourceGetsThrough)
{
  const SourceCase &row = GetParam();
  CRtpReceiver receiver;
  ASSERT_TRUE(receiver.Initialize(0, 64, 90000));
  receiver.GetPayloadTypes()->Add(33);
  if (row.setup == Setup::TransportNamesSource)
    receiver.SetExpectedSource(kSource, 0);
  if (row.setup == Setup::TransportNamesOther)
    receiver.SetExpectedSource(kOther, 0);
  CRecordingOutput output;
  unsigned switches = 0;
  unsigned index = 0;
  for (const Arrival &arrival : row.arrivals)
  {
    if (row.setup == Setup::GoodbyeAfterThird && index++ == 3)
      receiver.ProcessGoodbye(kSource);
    CRtpPacket *packet = MakePacket(arrival.sequenceNumber, arrival.ssrc, arrival.payloadType);
    const RtpPacketVerdict verdict = receiver.ProcessPacket(packet, arrival.tick, &output);
    switches += (verdict == RtpPacketVerdict::Switched) ? 1 : 0;
    if (verdict != RtpPacketVerdict::Taken && verdict != RtpPacketVerdict::Switched)
      delete packet;
  }
  receiver.Flush(&output);
  EXPECT_EQ(row.delivered, output.delivered);
  CRtpReceptionStatistics statistics;
  receiver.GetStatistics(&statistics);
  EXPECT_EQ(row.foreign, statistics.foreign);
  EXPECT_EQ(row.switches, switches);
  EXPECT_EQ(row.lost, statistics.lost);
}

INSTANTIATE_TEST_SUITE_P(, ReceiverSources, ::testing::ValuesIn(kSourceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Feeds packets of the track's source (number, tick) and gives back the delivered numbers.
class ReceiverSequence : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(this->receiver.Initialize(100, 64, 90000));
  }

  RtpPacketVerdict Feed(unsigned sequenceNumber, DWORD tick, unsigned timestamp = 0)
  {
    CRtpPacket *packet = MakePacket(sequenceNumber, kSource, 33, timestamp);
    const RtpPacketVerdict verdict = this->receiver.ProcessPacket(packet, tick, &this->output);
    if (verdict != RtpPacketVerdict::Taken && verdict != RtpPacketVerdict::Switched)
      delete packet;
    return verdict;
  }

  CRtpReceptionStatistics Statistics() const
  {
    CRtpReceptionStatistics statistics;
    this->receiver.GetStatistics(&statistics);
    return statistics;
  }

  CRtpReceiver receiver;
  CRecordingOutput output;
};

TEST_F(ReceiverSequence, ProbationPacketIsDeliveredOnceTheSourceCounts)
{
  EXPECT_EQ(RtpPacketVerdict::Taken, this->Feed(65535, 0));
  EXPECT_TRUE(this->output.delivered.empty());
  this->Feed(0, 1);
  this->Feed(2, 2);
  this->Feed(1, 3);
  EXPECT_EQ((std::vector<unsigned>{65535, 0, 1, 2}), this->output.delivered);
  const CRtpReceptionStatistics statistics = this->Statistics();
  EXPECT_EQ(4u, statistics.delivered);
  EXPECT_EQ(1u, statistics.reordered);
  EXPECT_EQ(0x00010002u, statistics.extendedHighestSequenceNumber);
}

TEST_F(ReceiverSequence, ReorderedFirstPacketsAreBothDelivered)
{
  this->Feed(2, 0);
  this->Feed(1, 1);
  this->Feed(4, 2);
  this->Feed(3, 3);
  EXPECT_EQ((std::vector<unsigned>{1, 2, 3, 4}), this->output.delivered);
  const CRtpReceptionStatistics statistics = this->Statistics();
  EXPECT_EQ(0u, statistics.lost + statistics.late + statistics.duplicate);
  EXPECT_EQ(4u, statistics.expected);
}

TEST_F(ReceiverSequence, ProbationWaitsAtMostTheDelay)
{
  this->Feed(500, 1000);
  DWORD deadline = 0;
  ASSERT_TRUE(this->receiver.GetNextDeadline(&deadline));
  EXPECT_EQ(1100u, deadline);
  this->receiver.Release(1099, &this->output);
  EXPECT_TRUE(this->output.delivered.empty());
  // No second packet in time: the sequence starts with the first, which goes out.
  this->receiver.Release(1100, &this->output);
  EXPECT_EQ((std::vector<unsigned>{500}), this->output.delivered);
  EXPECT_FALSE(this->receiver.GetNextDeadline(&deadline));
  this->Feed(502, 1200);
  this->Feed(501, 1201);
  EXPECT_EQ((std::vector<unsigned>{500, 501, 502}), this->output.delivered);
}

TEST_F(ReceiverSequence, FlushDeliversAWaitingProbationPacket)
{
  this->Feed(7, 0);
  this->receiver.Flush(&this->output);
  EXPECT_EQ((std::vector<unsigned>{7}), this->output.delivered);
  EXPECT_EQ(0u, this->output.discarded);
}

TEST(ReceiverInitialize, AgainStartsOver)
{
  CRtpReceiver receiver;
  ASSERT_TRUE(receiver.Initialize(100, 64, 90000));
  CRecordingOutput output;
  for (unsigned number : {1u, 2u, 4u})
    receiver.ProcessPacket(MakePacket(number), 0, &output);
  CRtpPacket *other = MakePacket(9, kOther);
  EXPECT_EQ(RtpPacketVerdict::Foreign, receiver.ProcessPacket(other, 0, &output));
  delete other;
  ASSERT_TRUE(receiver.Initialize(100, 64, 90000));
  CRtpReceptionStatistics statistics;
  receiver.GetStatistics(&statistics);
  EXPECT_FALSE(statistics.hasSource);
  EXPECT_EQ(0u, statistics.delivered + statistics.foreign + statistics.lost);
  // Another source is the first one now.
  EXPECT_EQ(RtpPacketVerdict::Taken, receiver.ProcessPacket(MakePacket(50, kOther), 1, &output));
  receiver.Flush(&output);
  EXPECT_EQ(50u, output.delivered.back());
}

TEST(ReceiverWithoutDelay, FirstPacketGoesOutAtOnce)
{
  CRtpReceiver receiver;
  ASSERT_TRUE(receiver.Initialize(0, 64, 90000));
  CRecordingOutput output;
  EXPECT_EQ(RtpPacketVerdict::Taken, receiver.ProcessPacket(MakePacket(42), 0, &output));
  EXPECT_EQ((std::vector<unsigned>{42}), output.delivered);
  DWORD deadline = 0;
  EXPECT_FALSE(receiver.GetNextDeadline(&deadline));
}

// The source the Transport answer named needs no probation: its first packet goes out at once
// (without a named source the first packet waits for the next, see the probation cases above).
TEST(ReceiverNamedSource, FirstPacketGoesOutAtOnce)
{
  CRtpReceiver receiver;
  ASSERT_TRUE(receiver.Initialize(100, 64, 90000));
  receiver.SetExpectedSource(0x01020304, 0);
  CRecordingOutput output;
  EXPECT_EQ(RtpPacketVerdict::Taken, receiver.ProcessPacket(MakePacket(42), 0, &output));
  EXPECT_EQ((std::vector<unsigned>{42}), output.delivered);
  EXPECT_EQ(RtpPacketVerdict::Taken, receiver.ProcessPacket(MakePacket(44), 1, &output));
  EXPECT_EQ(RtpPacketVerdict::Taken, receiver.ProcessPacket(MakePacket(43), 2, &output));
  EXPECT_EQ((std::vector<unsigned>{42, 43, 44}), output.delivered);
}

TEST_F(ReceiverSequence, RestartDeliversTheJumpedPacketAndWhatWasHeld)
{
  for (unsigned number : {10u, 11u, 13u})
    this->Feed(number, 0);
  // 13 waits for 12; the jump to 30000 is held until 30001 confirms it.
  this->Feed(30000, 10);
  EXPECT_EQ((std::vector<unsigned>{10, 11}), this->output.delivered);
  this->Feed(30001, 11);
  this->Feed(30002, 12);
  EXPECT_EQ((std::vector<unsigned>{10, 11, 13, 30000, 30001, 30002}), this->output.delivered);
  const CRtpReceptionStatistics statistics = this->Statistics();
  EXPECT_EQ(1u, statistics.restarts);
  EXPECT_EQ(1u, statistics.lost);
  EXPECT_EQ(0u, statistics.foreign);
}

TEST_F(ReceiverSequence, StrayJumpIsForeign)
{
  for (unsigned number : {10u, 11u})
    this->Feed(number, 0);
  this->Feed(40000, 1);
  this->Feed(12, 2);
  EXPECT_EQ((std::vector<unsigned>{10, 11, 12}), this->output.delivered);
  EXPECT_EQ(1u, this->Statistics().foreign);
}

TEST_F(ReceiverSequence, CountsTextNamesEveryKind)
{
  for (unsigned number : {1u, 2u, 4u, 4u, 3u, 6u})
    this->Feed(number, 0);
  this->receiver.Release(100, &this->output);
  this->Feed(5, 101);
  this->receiver.CountForeign();
  const CRtpReceptionStatistics statistics = this->Statistics();
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> text(statistics.AllocCountsText(), CoTaskMemFree);
  ASSERT_NE(nullptr, text);
  EXPECT_STREQ(L"lost 1, late 1, duplicate 1, reordered 1, foreign 1", text.get());
  EXPECT_TRUE(statistics.IsAnyCount());
  EXPECT_EQ(1667u, statistics.GetLostBasisPoints()); // 1 of 6
}

// The report block of a known history, each field worked out by hand.
TEST_F(ReceiverSequence, ReportBlockFields)
{
  // 100..109 with 104 and 107 lost; timestamps 900 apart (10 ms at 90 kHz), arrivals 10 ms
  // apart except packet 106, which comes 10 ms late.
  const std::vector<unsigned> numbers = {100, 101, 102, 103, 105, 106, 108, 109};
  for (unsigned number : numbers)
  {
    const unsigned index = number - 100;
    const DWORD tick = 1000 + index * 10 + (number == 106 ? 10 : 0);
    this->Feed(number, tick, 5000 + index * 900);
  }
  this->receiver.Release(5000, &this->output);
  this->receiver.ProcessSenderReport(kSource, 0xE1C2A3B4C5D6E7F8ull, 4000);
  this->receiver.ProcessSenderReport(kOther, 0x1111111111111111ull, 4100); // not the track's: ignored

  CReportBlock block;
  ASSERT_TRUE(this->receiver.FillReportBlock(&block, 4500));
  EXPECT_EQ(kSource, block.GetSynchronizationSourceIdentifier());
  EXPECT_EQ(51u, block.GetFractionLost()); // 2 of 10 expected, in 1/256: 512 / 10
  EXPECT_EQ(2u, block.GetCumulativePacketsLost());
  EXPECT_EQ(109u, block.GetExtendedHighestSequenceNumber());
  // The transit changes by 0 at every packet but 106 (+900) and 108 (-900). Scaled by 16:
  // 900 at 106; 900 + 900 - (908 >> 4 = 56) = 1744 at 108; 1744 - (1752 >> 4 = 109) = 1635
  // at 109; the field is 1635 >> 4.
  EXPECT_EQ(102u, block.GetInterarrivalJitter());
  EXPECT_EQ(0xA3B4C5D6u, block.GetLastSenderReport());
  EXPECT_EQ(500u * 65536 / 1000, block.GetDelaySinceLastSenderReport());

  // The next interval: nothing new, nothing lost.
  ASSERT_TRUE(this->receiver.FillReportBlock(&block, 4600));
  EXPECT_EQ(0u, block.GetFractionLost());
  EXPECT_EQ(2u, block.GetCumulativePacketsLost());
}

TEST_F(ReceiverSequence, NoReportBlockBeforeTheSourceCounts)
{
  CReportBlock block;
  EXPECT_FALSE(this->receiver.FillReportBlock(&block, 0));
  this->Feed(1, 0);
  EXPECT_FALSE(this->receiver.FillReportBlock(&block, 0));
  this->Feed(2, 1);
  ASSERT_TRUE(this->receiver.FillReportBlock(&block, 1));
  EXPECT_EQ(0u, block.GetLastSenderReport());
  EXPECT_EQ(0u, block.GetDelaySinceLastSenderReport());
}

TEST_F(ReceiverSequence, NegativeLossIsTwentyFourBitTwosComplement)
{
  for (unsigned number : {1u, 2u, 3u})
    this->Feed(number, 0);
  // A copy arriving after the original went out counts as received: one more than expected.
  this->Feed(3, 1);
  CReportBlock block;
  ASSERT_TRUE(this->receiver.FillReportBlock(&block, 2));
  EXPECT_EQ(0xFFFFFFu, block.GetCumulativePacketsLost());
  EXPECT_EQ(0u, block.GetFractionLost());
}
} // namespace
