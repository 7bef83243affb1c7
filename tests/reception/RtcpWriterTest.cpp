/*
 * Pins down the octets CRtcpCompoundWriter lays down and the waiting time
 * GetRtcpIntervalMilliseconds computes. Packets are appended to one writer, and the result is
 * compared with arrays worked out by hand or wrapped in an interleaved frame and read back by
 * CInterleavedPacket. Tables of rows drive most of the edge cases, with one parameterized test per
 * table doing the work. The interval rows are pure input and output: the random number is passed
 * in, so each row has one exact answer in milliseconds.
 */
#include "reception/RtcpCompoundWriter.h"
#include "reception/RtcpInterval.h"

#include "rtp/GoodbyeRtcpPacket.h"
#include "rtp/InterleavedPacket.h"
#include "rtp/PacketBytes.h"
#include "rtp/ReceiverReportRtcpPacket.h"
#include "rtp/SourceDescriptionRtcpPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

namespace
{
using rtptest::Bytes;

Bytes Written(const CRtcpCompoundWriter &writer)
{
  return Bytes(writer.GetOctets(), writer.GetOctets() + writer.GetSize());
}

// The block of a reception with 2 of 10 packets lost, highest 109, jitter 102, the last sender
// report 0xE1C2A3B4C5D6E7F8 received 500 ms before.
CReportBlock *MakeBlock()
{
  // Callers hand the raw pointer straight to CReportBlockCollection::Add and never delete it
  // themselves.
  auto *block = new CReportBlock();
  block->SetSynchronizationSourceIdentifier(0x01020304);
  // 2 lost of 10 expected, in 1/256: 2 * 256 / 10 = 51.2, cut to 51.
  block->SetFractionLost(51);
  block->SetCumulativePacketsLost(2);
  block->SetExtendedHighestSequenceNumber(109);
  block->SetInterarrivalJitter(102);
  // The sender report's 64-bit time without its top and bottom 16 bits: E1C2 A3B4 C5D6 E7F8 leaves
  // A3B4C5D6.
  block->SetLastSenderReport(0xA3B4C5D6);
  // 500 ms in units of 1/65536 s: 500 * 65536 / 1000 = 32768.
  block->SetDelaySinceLastSenderReport(32768);
  return block;
}

// Worked out by hand, octet by octet.
const Bytes kReceiverReport = {
  0x81, 0xC9, 0x00, 0x07,  // V=2, one block, RR, 8 words
  0x11, 0x22, 0x33, 0x44,  // our SSRC
  0x01, 0x02, 0x03, 0x04,  // the server's SSRC
  0x33, 0x00, 0x00, 0x02,  // fraction lost 51/256, cumulative lost 2
  0x00, 0x00, 0x00, 0x6D,  // extended highest 109
  0x00, 0x00, 0x00, 0x66,  // jitter 102
  0xA3, 0xB4, 0xC5, 0xD6,  // middle 32 bits of the sender report's NTP time
  0x00, 0x00, 0x80, 0x00,  // 0.5 s in 1/65536 s
};
// The length field counts 32-bit words less one. Header 4, SSRC 4, item header 2 and text 12 make
// 22 octets; two zero octets bring that to 24, which is 6 words and a field of 5.
const Bytes kSourceDescription = {
  0x81, 0xCA, 0x00, 0x05,  // V=2, one chunk, SDES, 6 words
  0x11, 0x22, 0x33, 0x44,  // our SSRC
  0x01, 0x0C, 'v', 'e', 'l', 'm', 'o', 'r', 'a', '@', 'h', 'o', 's', 't', // CNAME, 12 octets
  0x00, 0x00,              // end of the items, then to the word boundary
};

TEST(RtcpCompoundWriter, ReceiverReportAndDescriptionOctets)
{
  CRtcpCompoundWriter writer;
  CReportBlockCollection blocks;
  ASSERT_TRUE(blocks.Add(MakeBlock()));
  ASSERT_TRUE(writer.AddReceiverReport(0x11223344, &blocks));
  ASSERT_TRUE(writer.AddSourceDescription(0x11223344, "velmora@host"));
  EXPECT_EQ(rtptest::Concat({kReceiverReport, kSourceDescription}), Written(writer));
}

TEST(RtcpCompoundWriter, ParsesBackIntoTheSameFields)
{
  CRtcpCompoundWriter writer;
  CReportBlockCollection blocks;
  ASSERT_TRUE(blocks.Add(MakeBlock()));
  ASSERT_TRUE(blocks.Add(MakeBlock()));
  // Both blocks start out equal, so a changed source and loss in the second one show that each
  // block is written from its own values and at its own place.
  blocks.ItemAt(1)->SetSynchronizationSourceIdentifier(0x0A0B0C0D);
  // The loss shares a 32-bit word with the fraction lost. With all 24 bits set, a loss spilling
  // into the top octet would spoil the fraction of 51 checked below.
  blocks.ItemAt(1)->SetCumulativePacketsLost(0xFFFFFF); // -1
  ASSERT_TRUE(writer.AddReceiverReport(0x11223344, &blocks));
  ASSERT_TRUE(writer.AddSourceDescription(0x11223344, "abc"));
  ASSERT_TRUE(writer.AddGoodbye(0x11223344, "teardown"));

  // The parser reads interleaved frames only, so the compound gets a 4-octet frame header first.
  // Parse answers with the octets it consumed, which must be the whole frame.
  const Bytes frame = rtptest::Frame(1, Written(writer));
  CInterleavedPacket parsed;
  ASSERT_EQ(static_cast<HRESULT>(frame.size()), parsed.Parse(frame.data(), static_cast<unsigned>(frame.size())));
  ASSERT_EQ(3u, parsed.GetPackets()->Count());
  const auto *report = dynamic_cast<const CReceiverReportRtcpPacket *>(parsed.GetPackets()->ItemAt(0));
  ASSERT_NE(nullptr, report);
  EXPECT_EQ(0x11223344u, report->GetSynchronizationSourceIdentifier());
  ASSERT_EQ(2u, report->GetReportBlocks()->Count());
  const CReportBlock *second = report->GetReportBlocks()->ItemAt(1);
  EXPECT_EQ(0x0A0B0C0Du, second->GetSynchronizationSourceIdentifier());
  EXPECT_EQ(51u, second->GetFractionLost());
  EXPECT_EQ(0xFFFFFFu, second->GetCumulativePacketsLost());
  EXPECT_EQ(109u, second->GetExtendedHighestSequenceNumber());
  EXPECT_EQ(102u, second->GetInterarrivalJitter());
  EXPECT_EQ(0xA3B4C5D6u, second->GetLastSenderReport());
  EXPECT_EQ(32768u, second->GetDelaySinceLastSenderReport());
  const auto *description = dynamic_cast<const CSourceDescriptionRtcpPacket *>(parsed.GetPackets()->ItemAt(1));
  ASSERT_NE(nullptr, description);
  ASSERT_EQ(1u, description->GetChunks()->Count());
  EXPECT_EQ(0x11223344u, description->GetChunks()->ItemAt(0)->GetSynchronizationSourceIdentifier());
  const auto *goodbye = dynamic_cast<const CGoodbyeRtcpPacket *>(parsed.GetPackets()->ItemAt(2));
  ASSERT_NE(nullptr, goodbye);
  ASSERT_EQ(1u, goodbye->GetIdentifiers()->Count());
  EXPECT_EQ(0x11223344u, goodbye->GetIdentifiers()->ItemAt(0)->GetIdentifier());
  EXPECT_STREQ(L"teardown", goodbye->GetReason());
}

// One row of the writer table. Each row in kWriterCases asks for a single packet, and the test
// relies on that: after a refusal it expects a size of 0, which would not hold if an earlier
// packet of the same row had been accepted.
struct WriterCase
{
  // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char *name;
  unsigned blocks;      // receiver report with that many blocks (UINT_MAX: none)
  const char *name_;    // CNAME (null: no description)
  bool goodbye;
  const char *reason;
  bool accepted;
  Bytes octets;         // expected octets when given
};

std::string Repeat(char c, unsigned count)
{
  return std::string(count, c);
}

// A length octet can hold 255 at most, so these two strings sit on either side of the limit. They
// must stay defined above kWriterCases, which keeps their c_str() pointers: objects of one source
// file are initialized in order of definition.
const std::string kLongest = Repeat('x', 255);
const std::string kTooLong = Repeat('x', 256);

// 0xFFFFFFFF means no receiver report, while 0 means a report without blocks. The block limit of
// 31 is what the header's five-bit count can hold. Padding example: the goodbye with a reason has
// 4 + 4 + 1 + 8 = 17 octets and is filled up to 20, 5 words, so its length field is 4.
const WriterCase kWriterCases[] = {
  {"report_without_blocks", 0, nullptr, false, nullptr, true, {0x80, 0xC9, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44}},
  {"goodbye_without_reason", 0xFFFFFFFFu, nullptr, true, nullptr, true, {0x81, 0xCB, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44}},
  {"goodbye_with_reason", 0xFFFFFFFFu, nullptr, true, "teardown", true,
   {0x81, 0xCB, 0x00, 0x04, 0x11, 0x22, 0x33, 0x44, 0x08, 't', 'e', 'a', 'r', 'd', 'o', 'w', 'n', 0x00, 0x00, 0x00}},
  // A CNAME that fills the chunk to a word boundary still gets its end octet (and a word more).
  {"description_with_full_word", 0xFFFFFFFFu, "ab", false, nullptr, true,
   {0x81, 0xCA, 0x00, 0x03, 0x11, 0x22, 0x33, 0x44, 0x01, 0x02, 'a', 'b', 0x00, 0x00, 0x00, 0x00}},
  {"thirty_one_blocks", 31, nullptr, false, nullptr, true, {}},
  {"thirty_two_blocks_refused", 32, nullptr, false, nullptr, false, {}},
  {"empty_name_refused", 0xFFFFFFFFu, "", false, nullptr, false, {}},
  {"longest_name", 0xFFFFFFFFu, kLongest.c_str(), false, nullptr, true, {}},
  {"name_too_long_refused", 0xFFFFFFFFu, kTooLong.c_str(), false, nullptr, false, {}},
  {"reason_too_long_refused", 0xFFFFFFFFu, nullptr, true, kTooLong.c_str(), false, {}},
};

class RtcpWriterCases : public ::testing::TestWithParam<WriterCase>
{
};

TEST_P(RtcpWriterCases, WritesOrRefuses)
{
  const WriterCase &row = GetParam();
  CRtcpCompoundWriter writer;
  bool accepted = true;
  if (row.blocks != 0xFFFFFFFFu)
  {
    // The collection is destroyed at the end of this scope, before the octets are read, so the
    // writer must have taken what it needs by then.
    CReportBlockCollection blocks;
    for (unsigned i = 0; i < row.blocks; i++)
      ASSERT_TRUE(blocks.Add(MakeBlock()));
    accepted = accepted && writer.AddReceiverReport(0x11223344, &blocks);
  }
  if (row.name_ != nullptr)
    accepted = accepted && writer.AddSourceDescription(0x11223344, row.name_);
  if (row.goodbye)
    accepted = accepted && writer.AddGoodbye(0x11223344, row.reason);
  ASSERT_EQ(row.accepted, accepted);
  if (!accepted)
  {
    EXPECT_EQ(0u, writer.GetSize()); // a refused packet leaves nothing behind
    return;
  }
  // Rows without octets are checked only by the parser and by the word alignment below.
  if (!row.octets.empty())
  {
    EXPECT_EQ(row.octets, Written(writer));
  }
  // Whatever was written is a compound the parser reads whole.
  const Bytes frame = rtptest::Frame(1, Written(writer));
  CInterleavedPacket parsed;
  EXPECT_EQ(static_cast<HRESULT>(frame.size()), parsed.Parse(frame.data(), static_cast<unsigned>(frame.size())));
  EXPECT_EQ(0u, writer.GetSize() % 4);
}

INSTANTIATE_TEST_SUITE_P(, RtcpWriterCases, ::testing::ValuesIn(kWriterCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each goodbye takes 4 + 4 + 1 + 255 = 264 octets, exactly 66 words without padding. The loop ends
// only when the writer refuses one for lack of room, and a refusal must leave the size, and so the
// packets already there, as they were.
TEST(RtcpCompoundWriter, RefusesWhatDoesNotFitAndKeepsTheRest)
{
  CRtcpCompoundWriter writer;
  unsigned added = 0;
  while (writer.AddGoodbye(0x11223344, kLongest.c_str()))
    added++;
  const unsigned size = writer.GetSize();
  EXPECT_EQ(added * 264, size);
  EXPECT_LE(size, RTCP_COMPOUND_MAXIMUM_SIZE);
  EXPECT_FALSE(writer.AddGoodbye(0x11223344, kLongest.c_str()));
  EXPECT_EQ(size, writer.GetSize());
  writer.Clear();
  EXPECT_EQ(0u, writer.GetSize());
}

// ---- the report interval ----

struct IntervalCase
{
  const char *name;
  unsigned members;
  unsigned senders;
  // In octets per second; 0 stands for an unknown bandwidth and leads to the minimum interval.
  double rtcpBandwidth;
  bool weSent;
  double averageSize;
  bool initial;
  // Expected from 0 to 1 and mapped to a factor of 0.5 to 1.5; a value outside is clamped, so -3.0
  // gives the same 2052 ms as 0.0.
  double randomUnit;
  unsigned milliseconds;
};

// The minimum 5 s, spread by 0.5 to 1.5 and divided by e - 3/2 = 1.21828.
const IntervalCase kIntervalCases[] = {
  {"minimum_lowest_factor", 2, 1, 125000, false, 100, false, 0.0, 2052},
  {"minimum_middle_factor", 2, 1, 125000, false, 100, false, 0.5, 4104},
  {"minimum_highest_factor", 2, 1, 125000, false, 100, false, 0.999999, 6156},
  {"initial_half_minimum", 2, 1, 125000, false, 100, true, 0.0, 1026},
  {"unknown_bandwidth_minimum", 2, 1, 0, false, 100, false, 0.5, 4104},
  // Many receivers, few senders: the receivers share 3/4 of the bandwidth, 999 of them.
  {"receivers_share", 1000, 1, 1000, false, 100, false, 0.5, 109334},
  // A sender among them shares the senders' quarter with the one other sender.
  {"sender_share_back_to_minimum", 1000, 1, 1000, true, 100, false, 0.5, 4104},
  // Without a quarter of senders, all members share all the bandwidth: 3 x 1200 / 62.5.
  {"no_split_when_many_senders", 3, 2, 62.5, false, 1200, false, 0.25, 35460},
  {"random_unit_clamped", 2, 1, 125000, false, 100, false, -3.0, 2052},
};

class RtcpIntervalCases : public ::testing::TestWithParam<IntervalCase>
{
};

// Two rows traced: 999 receivers * 100 octets / 750 octets per second = 133.2 s, times 1.0,
// divided by 1.21828 = 109334 ms. For the sender row, 100 octets / 250 octets per second is 0.4 s
// for each sender, far below the 5 s minimum, which therefore decides.
TEST_P(RtcpIntervalCases, GivesTheInterval)
{
  const IntervalCase &row = GetParam();
  CRtcpIntervalInput input;
  input.members = row.members;
  input.senders = row.senders;
  input.rtcpBandwidth = row.rtcpBandwidth;
  input.weSent = row.weSent;
  input.averagePacketSize = row.averageSize;
  input.initial = row.initial;
  EXPECT_EQ(row.milliseconds, GetRtcpIntervalMilliseconds(input, row.randomUnit));
}

INSTANTIATE_TEST_SUITE_P(, RtcpIntervalCases, ::testing::ValuesIn(kIntervalCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The session is given in bits per second and the result is in octets per second: 20,000,000 *
// 0.05 / 8 = 125000.
TEST(RtcpInterval, BandwidthIsFivePercentOfTheSession)
{
  EXPECT_DOUBLE_EQ(125000.0, GetRtcpBandwidth(20e6));
  EXPECT_DOUBLE_EQ(0.0, GetRtcpBandwidth(0));
}
} // namespace
