// H.264 and H.265 depacketizers on tables of packets: single NAL units, aggregation packets with
// several NAL units, fragments (whole, lost, cut off), parameter sets from the media description
// and from the stream, delimiters, and packets the formats refuse.

#include "DepacketizerTestSupport.h"

using namespace depacketizertest;

namespace
{
// Units are compared as one hex string, so an expected unit is spelled as a start code before each
// NAL unit. These strings must stay above the tables that join them: globals of one source file
// are initialized in the order of their definition.
const std::string SC = "00000001";
const std::string AUD264 = SC + "09f0";
// SPS and PPS are the decoded sprop-parameter-sets of kH264Media (Z0IACg== is 6742000a), and VPS,
// SPS5 and PPS5 those of kH265Media. Change both sides together.
const std::string SPS = "6742000a";
const std::string PPS = "68ce3880";
const std::string AUD265 = SC + "460150";
const std::string VPS = "40010c01";
const std::string SPS5 = "42010101";
const std::string PPS5 = "4401c172";

// Rows read like packet traces: Run numbers the packets from 0xFFFE, so a row of three or more
// crosses the 16-bit wrap, and the first packet's `step` has no effect.
struct NalCase
{
  const char *name;
  std::vector<Packet> packets;
  std::vector<Unit> units;
  unsigned refused;
  uint64_t dropped;
};

void PrintTo(const NalCase &c, std::ostream *out)
{
  *out << c.name;
}

std::string CaseName(const testing::TestParamInfo<NalCase> &info)
{
  return info.param.name;
}

// Uses EXPECT_NE because ASSERT_NE cannot be used in a function that returns a value. A null
// result therefore reaches the caller, which must assert on it before dereferencing.
std::unique_ptr<CDepacketizer> Create(const std::string &media)
{
  std::wstring reason;
  std::unique_ptr<CDepacketizer> depacketizer = FromMediaSection(media, reason);
  EXPECT_NE(depacketizer, nullptr) << std::string(reason.begin(), reason.end());
  return depacketizer;
}

void ExpectCase(CDepacketizer &depacketizer, const NalCase &c)
{
  const Result result = Run(depacketizer, c.packets);
  EXPECT_EQ(result.units, c.units);
  EXPECT_EQ(result.refused, c.refused);
  EXPECT_EQ(result.dropped, c.dropped);
  // Compares the depacketizer's own count with the row, which holds only for an instance that has
  // delivered nothing before; each test creates its own.
  EXPECT_EQ(depacketizer.GetDeliveredUnits(), c.units.size());
}

// In 7c85 8884 the second octet carries the start bit and type 5; with the upper bits of 7c it
// rebuilds the header 65, giving 658884. 05 continues and 45 ends the NAL unit. 78 is an aggregate
// with a 16-bit size before each part. A gap after a unit without marker drops both neighbours,
// since either may have lost the packet; after a marker only the later one goes. Step 0 is a
// repeat, refused at no cost to the unit, while step 40000 counts as a gap.
const std::vector<NalCase> kH264Cases = {
    {"NonIdrSliceGetsOnlyTheDelimiter", {{1000, true, "419a01"}}, {{AUD264 + SC + "419a01", 1000, false}}, 0, 0},
    {"IdrGetsTheDescribedParameterSets",
     {{1000, true, "658884"}},
     {{AUD264 + SC + SPS + SC + PPS + SC + "658884", 1000, true}},
     0,
     0},
    {"IdrWithItsOwnSetsGetsNoCopy",
     {{1000, false, "78 0004 67420014 0004 68ce0102"}, {1000, true, "658884"}},
     {{AUD264 + SC + "67420014" + SC + "68ce0102" + SC + "658884", 1000, true}},
     0,
     0},
    {"LaterIdrGetsTheSetsTheStreamCarriedLast",
     {{1000, false, "78 0004 67420014 0004 68ce0102"}, {1000, true, "658884"}, {4600, true, "419a"}, {8200, true, "65aa"}},
     {{AUD264 + SC + "67420014" + SC + "68ce0102" + SC + "658884", 1000, true},
      {AUD264 + SC + "419a", 4600, false},
      {AUD264 + SC + "67420014" + SC + "68ce0102" + SC + "65aa", 8200, true}},
     0,
     0},
    {"StapAWithSeveralNalUnitsAndTheStreamsDelimiter",
     {{1000, true, "78 0003 060501 0002 0910 0002 419a 0003 419b01"}},
     {{AUD264 + SC + "060501" + SC + "419a" + SC + "419b01", 1000, false}},
     0,
     0},
    {"FuAFragmentsRebuildOneNalUnit",
     {{1000, false, "7c85 8884"}, {1000, false, "7c05 aa"}, {1000, true, "7c45 bb"}},
     {{AUD264 + SC + SPS + SC + PPS + SC + "658884aabb", 1000, true}},
     0,
     0},
    {"NewTimestampCutsAUnitWithoutMarker",
     {{1000, false, "419a"}, {4600, true, "419b"}},
     {{AUD264 + SC + "419a", 1000, false}, {AUD264 + SC + "419b", 4600, false}},
     0,
     0},
    {"GapInTheFragmentsDropsTheUnitWhole",
     {{1000, false, "7c85 8884"}, {1000, false, "7c05 aa", 2}, {1000, true, "7c45 bb"}, {4600, true, "419a"}},
     {{AUD264 + SC + "419a", 4600, false}},
     0,
     1},
    {"ReportedLossBeforeAUnitsMiddleDropsIt",
     {{1000, true, "419a"}, {4600, false, "7c05 aa", 1, true}, {4600, true, "7c45 bb"}, {8200, true, "419c"}},
     {{AUD264 + SC + "419a", 1000, false}, {AUD264 + SC + "419c", 8200, false}},
     0,
     1},
    {"FragmentWithoutEndIsDroppedAtTheNextTimestamp",
     {{1000, false, "7c85 8884"}, {4600, true, "419a"}},
     {{AUD264 + SC + "419a", 4600, false}},
     0,
     1},
    {"LostPacketBetweenTwoUnitsDropsBoth", {{1000, false, "419a"}, {4600, true, "419b", 2}}, {}, 0, 2},
    {"InterleavedModeAggregateIsRefused", {{1000, true, "79 0000 0002 419a"}}, {}, 1, 1},
    {"FragmentWithStartAndEndIsRefused", {{1000, true, "7cc5 aa"}}, {}, 1, 1},
    {"AggregateSizePastItsEndIsRefused", {{1000, true, "78 0009 419a"}}, {}, 1, 1},
    {"ForbiddenBitIsRefused", {{1000, true, "c19a"}}, {}, 1, 1},
    {"EmptyPayloadIsRefused", {{1000, true, ""}}, {}, 1, 1},
    {"RefusedPacketDamagesOnlyItsOwnUnit",
     {{1000, false, "419a"}, {1000, true, "7d00"}, {4600, true, "419b"}},
     {{AUD264 + SC + "419b", 4600, false}},
     1,
     1},
    {"RepeatedPacketIsRefusedAndIgnored",
     {{1000, false, "419a"}, {1000, false, "419a", 0}, {1000, true, "419b"}},
     {{AUD264 + SC + "419a" + SC + "419b", 1000, false}},
     1,
     0},
    {"FragmentsOutOfOrderAreDroppedNotSpliced",
     {{1000, false, "7c85 8884"}, {1000, true, "7c45 bb", 2}, {1000, false, "7c05 aa", 0xFFFF}, {4600, true, "419a", 2}},
     {},
     0,
     3},
    {"SequenceRestartIsAGapNotARepeat",
     {{1000, true, "419a"}, {4600, true, "419b", 40000}, {8200, true, "419c"}},
     {{AUD264 + SC + "419a", 1000, false}, {AUD264 + SC + "419c", 8200, false}},
     0,
     1},
    {"FlushCompletesAUnitWithoutMarker", {{1000, false, "419a"}}, {{AUD264 + SC + "419a", 1000, false}}, 0, 0},
};

// The NAL header has two octets here. In 6201 93 aa the third octet holds the start bit and type
// 19, and 19 << 1 gives the rebuilt header 2601; 13 continues and 53 ends it. 6001 is an aggregate
// with 16-bit sizes. Described sets go in front of a key picture in the order VPS, SPS, PPS, and
// not when the stream brought its own in the same unit.
const std::vector<NalCase> kH265Cases = {
    {"TrailingPictureGetsOnlyTheDelimiter", {{1000, true, "0201aa"}}, {{AUD265 + SC + "0201aa", 1000, false}}, 0, 0},
    {"IrapPictureGetsTheDescribedParameterSets",
     {{1000, true, "2601aa"}},
     {{AUD265 + SC + VPS + SC + SPS5 + SC + PPS5 + SC + "2601aa", 1000, true}},
     0,
     0},
    {"AggregationPacketWithTheStreamsOwnSets",
     {{1000, false, "6001 0004 40010c02 0004 42010102 0004 4401c173"}, {1000, true, "2601bb"}},
     {{AUD265 + SC + "40010c02" + SC + "42010102" + SC + "4401c173" + SC + "2601bb", 1000, true}},
     0,
     0},
    {"FragmentationUnitsRebuildOneNalUnit",
     {{1000, false, "6201 93 aa"}, {1000, false, "6201 13 bb"}, {1000, true, "6201 53 cc"}},
     {{AUD265 + SC + VPS + SC + SPS5 + SC + PPS5 + SC + "2601aabbcc", 1000, true}},
     0,
     0},
    {"LostFragmentDropsTheUnitWhole",
     {{1000, false, "6201 93 aa"}, {1000, true, "6201 53 cc", 2}, {4600, true, "0201dd"}},
     {{AUD265 + SC + "0201dd", 4600, false}},
     0,
     1},
    {"StreamDelimiterIsReplaced", {{1000, true, "6001 0003 460150 0003 0201ee"}}, {{AUD265 + SC + "0201ee", 1000, false}}, 0, 0},
    {"PaciPacketIsRefused", {{1000, true, "6401 aa"}}, {}, 1, 1},
    {"TemporalIdZeroIsRefused", {{1000, true, "0200aa"}}, {}, 1, 1},
};

// The parameter sets are Base64 and must decode to SPS and PPS above, because the key-picture rows
// expect them in front of the slice.
const std::string kH264Media = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                               "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IACg==,aM44gA==;profile-level-id=42000a\r\n";
const std::string kH265Media = "m=video 0 RTP/AVP 98\r\na=rtpmap:98 H265/90000\r\n"
                               "a=fmtp:98 sprop-vps=QAEMAQ==;sprop-sps=QgEBAQ==;sprop-pps=RAHBcg==\r\n";
} // namespace

class H264DepacketizerTest : public testing::TestWithParam<NalCase>
{
};

// The depacketizer is created per row, since parameter sets taken from one row's stream would
// otherwise show up in the next row's key pictures.
TEST_P(H264DepacketizerTest, GivesTheAccessUnits)
{
  const std::unique_ptr<CDepacketizer> depacketizer = Create(kH264Media);
  ASSERT_NE(depacketizer, nullptr);
  EXPECT_EQ(depacketizer->GetCodecKind(), CodecKind::H264);
  EXPECT_EQ(depacketizer->GetClockRate(), 90000u);
  ExpectCase(*depacketizer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Packets, H264DepacketizerTest, testing::ValuesIn(kH264Cases), CaseName);

class H265DepacketizerTest : public testing::TestWithParam<NalCase>
{
};

// Same path as for H.264; only the media section and the table differ, so the factory's choice by
// encoding name is checked as well.
TEST_P(H265DepacketizerTest, GivesTheAccessUnits)
{
  const std::unique_ptr<CDepacketizer> depacketizer = Create(kH265Media);
  ASSERT_NE(depacketizer, nullptr);
  EXPECT_EQ(depacketizer->GetCodecKind(), CodecKind::H265);
  ExpectCase(*depacketizer, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Packets, H265DepacketizerTest, testing::ValuesIn(kH265Cases), CaseName);

// Without sprop-parameter-sets a key picture goes out as the stream gave it.
TEST(H264Depacketizer, KeyPictureWithoutAnySetsStaysAsItCame)
{
  // This media section has no sets to insert, so only the delimiter is added in front of the
  // slice; the unit still counts as a key one.
  const std::unique_ptr<CDepacketizer> depacketizer =
      Create("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=0\r\n");
  ASSERT_NE(depacketizer, nullptr);
  // The qualification is needed: inside a test body plain Run would find the member of
  // testing::Test first.
  const Result result = depacketizertest::Run(*depacketizer, {{1000, true, "658884"}});
  EXPECT_EQ(result.units, (std::vector<Unit>{{AUD264 + SC + "658884", 1000, true}}));
}

// The caller reads units as they complete: a marker completes at once, a unit without marker at
// the first packet of the next one.
TEST(H264Depacketizer, UnitsAreReadyWhenTheirLastPacketIsKnown)
{
  const std::unique_ptr<CDepacketizer> depacketizer = Create(kH264Media);
  ASSERT_NE(depacketizer, nullptr);
  // Packets carry a bare pointer to these octets, so the vector has to outlive both pushes.
  const std::vector<uint8_t> slice = Hex("419a");
  CDepacketizerPacket packet;
  packet.sequenceNumber = 1;
  packet.timestamp = 1000;
  packet.payload = slice.data();
  packet.payloadSize = static_cast<unsigned>(slice.size());
  EXPECT_TRUE(depacketizer->PushPacket(packet));
  // The marker was left at its default and no later packet has come, so the unit may still grow
  // and is not offered yet.
  EXPECT_FALSE(depacketizer->HasAccessUnit());
  packet.sequenceNumber = 2;
  // The new timestamp closes the unit at 1000 and the marker closes the one at 4600, so a single
  // push makes two units ready without a Flush.
  packet.timestamp = 4600;
  packet.marker = true;
  EXPECT_TRUE(depacketizer->PushPacket(packet));
  EXPECT_EQ(TakeUnits(*depacketizer).size(), 2u);
  // TakeUnits stops at the first null; asking again on the empty queue must give null once more.
  EXPECT_EQ(depacketizer->TakeAccessUnit(), nullptr);
}
