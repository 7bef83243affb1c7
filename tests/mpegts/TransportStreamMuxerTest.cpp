/*
 * Muxes small synthetic units, parses the resulting transport stream again and compares what was
 * carried with what went in. Most tests build a unit list, pass it to Mux and question a
 * TransportStreamReader about packets, tables and PES packets; an empty Problem() means it met
 * nothing wrong. Tests of refusals and of state kept between calls drive a muxer directly. Streams
 * have to be added before the first unit, and the index AddStream returns is the number the units
 * use. Times are 90 kHz ticks.
 */
#include "MuxHarness.h"
#include "TransportStreamReader.h"

#include "common/LinearBuffer.h"
#include "mpegts/TransportStreamMuxer.h"
#include "platform/Memory.h"
#include "support/TransportStreamCheck.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

using namespace mpegtstest;

namespace
{
constexpr int64_t kSecond = 90000;
constexpr unsigned kH264 = TRANSPORT_STREAM_TYPE_H264;
constexpr unsigned kH265 = TRANSPORT_STREAM_TYPE_H265;
constexpr unsigned kMpegVideo = TRANSPORT_STREAM_TYPE_MPEG2_VIDEO;
constexpr unsigned kAdts = TRANSPORT_STREAM_TYPE_AAC_ADTS;
constexpr unsigned kLatm = TRANSPORT_STREAM_TYPE_AAC_LATM;
constexpr unsigned kMpa1 = TRANSPORT_STREAM_TYPE_MPEG1_AUDIO;
constexpr unsigned kMpa2 = TRANSPORT_STREAM_TYPE_MPEG2_AUDIO;

// Neighbouring bytes differ by 7 modulo 256, so two zero bytes never meet and the pattern cannot
// hold a start code by chance. Bytes(3) gives 1, 8, 15. Another seed shifts the pattern, which
// tells units of equal length apart.
std::vector<uint8_t> Bytes(size_t size, uint8_t seed = 1)
{
  std::vector<uint8_t> bytes(size);
  for (size_t index = 0; index < size; index++)
    bytes[index] = static_cast<uint8_t>(seed + index * 7);
  return bytes;
}

// A unit that starts with the delimiter of its kind, so that it passes through unchanged.
std::vector<uint8_t> VideoUnit(unsigned type, size_t size)
{
  std::vector<uint8_t> bytes = Bytes(size);
  const std::vector<uint8_t> delimiter = type == kH265 ? std::vector<uint8_t>{0, 0, 0, 1, 0x46, 0x01, 0x50}
                                                       : std::vector<uint8_t>{0, 0, 0, 1, 0x09, 0xF0};
  // Shorter units stay without a start code, which the muxer also leaves alone.
  if ((type == kH264 || type == kH265) && size >= delimiter.size())
    std::copy(delimiter.begin(), delimiter.end(), bytes.begin());
  return bytes;
}

MuxUnit Unit(unsigned stream, std::vector<uint8_t> data, int64_t pts, bool key = false,
             int64_t dts = CTransportStreamMuxer::kNoTimestamp)
{
  MuxUnit unit;
  unit.stream = stream;
  unit.data = std::move(data);
  unit.pts = pts;
  unit.dts = dts;
  unit.key = key;
  return unit;
}

// ---------------------------------------------------------------------------------------------
// Program tables

struct TablesCase
{
  const char *name;
  std::vector<unsigned> types;
  // Index of the stream whose PID carries the PCR: the first video stream, or stream 0 when there
  // is only audio.
  unsigned pcrStream;
  std::vector<unsigned> streamIds;
};

// Stream ids count up separately, video from 0xE0 and audio from 0xC0, in the order the streams
// were added. In EveryKind the H.265 stream comes last yet gets 0xE2, as it is the third video
// stream.
const TablesCase kTablesCases[] = {
    {"VideoThenAudio", {kH264, kMpa1}, 0, {0xE0, 0xC0}},
    {"AudioThenVideo", {kAdts, kH265}, 1, {0xC0, 0xE0}},
    {"AudioOnly", {kLatm, kMpa2}, 0, {0xC0, 0xC1}},
    {"EveryKind", {kMpegVideo, kH264, kAdts, kLatm, kMpa1, kMpa2, kH265}, 0, {0xE0, 0xE1, 0xC0, 0xC1, 0xC2, 0xC3, 0xE2}},
};

class ProgramTables : public ::testing::TestWithParam<TablesCase>
{
};

TEST_P(ProgramTables, ParseBackWithTheirCrcAndComeFirst)
{
  const TablesCase &test = GetParam();
  std::vector<MuxUnit> units;
  for (unsigned stream = 0; stream < test.types.size(); stream++)
    units.push_back(Unit(stream, VideoUnit(test.types[stream], 100), kSecond + stream * 1800, true));
  const TransportStreamReader reader(Mux(test.types, units));
  // The qualified name is needed: inside the test body plain ProgramTables means the fixture
  // class, not the reader's result type.
  const mpegtstest::ProgramTables tables = reader.Tables();
  ASSERT_TRUE(tables.found) << reader.Problem();
  EXPECT_EQ(1u, tables.programNumber);
  EXPECT_EQ(CTransportStreamMuxer::kProgramMapPid, tables.programMapPid);
  EXPECT_EQ(CTransportStreamMuxer::kFirstStreamPid + test.pcrStream, tables.pcrPid);
  ASSERT_EQ(test.types.size(), tables.streams.size());
  for (unsigned stream = 0; stream < test.types.size(); stream++)
  {
    EXPECT_EQ(test.types[stream], tables.streams[stream].streamType) << "stream " << stream;
    EXPECT_EQ(CTransportStreamMuxer::kFirstStreamPid + stream, tables.streams[stream].pid) << "stream " << stream;
  }
  // PAT, then PMT, then the first PES.
  ASSERT_GE(reader.Packets().size(), 3u);
  EXPECT_EQ(0u, reader.Packets()[0].pid);
  EXPECT_EQ(CTransportStreamMuxer::kProgramMapPid, reader.Packets()[1].pid);
  const std::vector<Pes> pes = reader.PesPackets();
  ASSERT_EQ(test.types.size(), pes.size()) << reader.Problem();
  for (unsigned stream = 0; stream < test.types.size(); stream++)
    EXPECT_EQ(test.streamIds[stream], pes[stream].streamId) << "stream " << stream;
  EXPECT_TRUE(reader.Problem().empty()) << reader.Problem();
}

INSTANTIATE_TEST_SUITE_P(, ProgramTables, ::testing::ValuesIn(kTablesCases),
                         [](const ::testing::TestParamInfo<TablesCase> &info) { return info.param.name; });

TEST(SectionCrc, GivesTheCheckValueAndMatchesABitwiseCrc)
{
  const char *check = "123456789";
  // The known check value of CRC-32/MPEG-2 for these nine digits. That CRC starts at all ones, is
  // not reflected and has no final inversion, so the common zlib CRC would give another value.
  EXPECT_EQ(0x0376E6E7u, CTransportStreamMuxer::ComputeCrc32(reinterpret_cast<const unsigned char *>(check), 9));
  const std::vector<uint8_t> bytes = Bytes(300, 11);
  EXPECT_EQ(SectionCrc(bytes.data(), bytes.size()),
            CTransportStreamMuxer::ComputeCrc32(bytes.data(), static_cast<unsigned>(bytes.size())));
}

TEST(StreamSetup, RefusesStreamsThatCannotBeAdded)
{
  CTransportStreamMuxer muxer;
  EXPECT_EQ(UINT_MAX, muxer.AddStream(0x06)) << "private data is no codec kind";
  // A refused stream takes no index: there is still no PCR PID, and the next stream added becomes
  // 0.
  EXPECT_EQ(UINT_MAX, muxer.GetPcrPid());
  for (unsigned index = 0; index < CTransportStreamMuxer::kMaximumStreams; index++)
    EXPECT_EQ(index, muxer.AddStream(kAdts));
  EXPECT_EQ(UINT_MAX, muxer.AddStream(kAdts)) << "program full";

  CTransportStreamMuxer started;
  ASSERT_EQ(0u, started.AddStream(kAdts));
  CLinearBuffer output;
  const std::vector<uint8_t> data = Bytes(50);
  ASSERT_TRUE(started.WriteUnit(&output, 0, data.data(), 50, kSecond, CTransportStreamMuxer::kNoTimestamp, true));
  // The tables have already gone out with the first unit, so a stream added now would be missing
  // from them. The refusal must leave the count at 1 as well.
  EXPECT_EQ(UINT_MAX, started.AddStream(kH264)) << "streams come before the first unit";
  EXPECT_EQ(1u, started.GetStreamCount());
}

// ---------------------------------------------------------------------------------------------
// PES headers

struct PesCase
{
  const char *name;
  int64_t pts;
  int64_t dts;
  bool expectDts;
  int64_t expectPts; // as carried: 33 bits
  int64_t expectDtsValue;
};

constexpr int64_t kNone = CTransportStreamMuxer::kNoTimestamp;
constexpr int64_t kMask33 = (int64_t{1} << 33) - 1;

// Timestamps are carried modulo 2^33, so 2^33 + 5 comes back as 5. The AlternatingBits pair are
// complements in 33 bits: each bit is 1 in one of the two and 0 in the other, so a lost or
// misplaced bit shows.
const PesCase kPesCases[] = {
    {"PtsOnly", kSecond, kNone, false, kSecond, 0},
    {"DtsBeforePts", kSecond + 7200, kSecond, true, kSecond + 7200, kSecond},
    {"DtsEqualToPtsIsLeftOut", kSecond, kSecond, false, kSecond, 0},
    {"AllThirtyThreeBits", kMask33, kMask33 - 1, true, kMask33, kMask33 - 1},
    {"AlternatingBits", 0x155555555, 0x0AAAAAAAA, true, 0x155555555, 0x0AAAAAAAA},
    {"BeyondThirtyThreeBitsWraps", (int64_t{1} << 33) + 5, (int64_t{1} << 33) + 2, true, 5, 2},
    {"Zero", 0, kNone, false, 0, 0},
};

class PesHeader : public ::testing::TestWithParam<PesCase>
{
};

TEST_P(PesHeader, CarriesTheTimestampsWithPrefixesAndMarkers)
{
  const PesCase &test = GetParam();
  const std::vector<uint8_t> data = VideoUnit(kH264, 500);
  const TransportStreamReader reader(Mux({kH264}, {Unit(0, data, test.pts, true, test.dts)}));
  const std::vector<Pes> pes = reader.PesPackets();
  ASSERT_EQ(1u, pes.size());
  EXPECT_TRUE(reader.Problem().empty()) << reader.Problem();
  EXPECT_EQ(0xE0u, pes[0].streamId);
  EXPECT_TRUE(pes[0].dataAligned);
  EXPECT_TRUE(pes[0].hasPts);
  EXPECT_EQ(test.expectPts, pes[0].pts);
  EXPECT_EQ(test.expectDts, pes[0].hasDts);
  if (test.expectDts)
  {
    EXPECT_EQ(test.expectDtsValue, pes[0].dts);
  }
  // The length field counts what follows it: 3 bytes of flags and header length, 5 bytes per
  // timestamp and the unit. With 500 unit bytes that is 508 for a PTS alone and 513 for both.
  EXPECT_EQ(3u + (test.expectDts ? 10u : 5u) + data.size(), pes[0].lengthField);
  EXPECT_EQ(data, pes[0].data);
}

INSTANTIATE_TEST_SUITE_P(, PesHeader, ::testing::ValuesIn(kPesCases),
                         [](const ::testing::TestParamInfo<PesCase> &info) { return info.param.name; });

TEST(PesHeaderBytes, WritesTheTimestampBitsInTheirPlaces)
{
  // PTS 1 and DTS 0x100000000 in the five-byte form: prefix, bits 32-30, marker, ...
  const TransportStreamReader reader(Mux({kAdts}, {Unit(0, Bytes(20), 0x100000001, false, 0x100000000)}));
  const std::vector<Pes> pes = reader.PesPackets();
  ASSERT_EQ(1u, pes.size());
  const std::vector<uint8_t> &payload = reader.Packets()[pes[0].firstPacket].payload;
  // The whole PES is 9 + 10 + 20 = 39 bytes and fits one packet, so counting back from the end of
  // the payload finds its start.
  const size_t at = payload.size() - (9 + 10 + 20);
  const std::vector<uint8_t> header(payload.begin() + static_cast<long>(at), payload.begin() + static_cast<long>(at) + 19);
  // 33 is 3 + 10 + 20. 0x39 is the prefix 0011 of a PTS that a DTS follows, then bits 32-30 (100),
  // then a marker 1; 0x19 is the same with the DTS prefix 0001. The lowest seven PTS bits 0000001
  // and their marker give 0x03, where the DTS has 0x01.
  const std::vector<uint8_t> expected = {0x00, 0x00, 0x01, 0xC0, 0x00, 33, 0x84, 0xC0, 10,
                                         0x39, 0x00, 0x01, 0x00, 0x03, 0x19, 0x00, 0x01, 0x00, 0x01};
  EXPECT_EQ(expected, header);
}

TEST(PesHeaderBytes, LengthIsZeroOnlyForVideoTooLongForIt)
{
  // 3 bytes of flags and length, 5 of PTS: the longest unit that fits is 65535 - 8.
  const size_t longest = 65535 - 8;
  // A length of 0 leaves the end open, which is allowed for video only. 65527 + 8 just fills the
  // 16-bit field; one byte more of video gives 0. The video units already start with a delimiter,
  // so the muxer adds no bytes that would shift this limit.
  const TransportStreamReader reader(Mux({kH264, kAdts},
                                         {Unit(0, VideoUnit(kH264, longest), kSecond, true),
                                          Unit(0, VideoUnit(kH264, longest + 1), kSecond + 3600),
                                          Unit(1, Bytes(longest), kSecond + 100),
                                          Unit(0, VideoUnit(kH264, 300000), kSecond + 7200)}));
  const std::vector<Pes> pes = reader.PesPackets();
  ASSERT_EQ(4u, pes.size()) << reader.Problem();
  EXPECT_TRUE(reader.Problem().empty()) << reader.Problem();
  EXPECT_EQ(65535u, pes[0].lengthField);
  EXPECT_EQ(0u, pes[1].lengthField);
  EXPECT_EQ(65535u, pes[2].lengthField);
  EXPECT_EQ(0u, pes[3].lengthField);
  EXPECT_EQ(300000u, pes[3].data.size());
}

struct RefusedCase
{
  const char *name;
  unsigned stream;
  size_t size;
  int64_t pts;
  int64_t dts;
  bool nullData;
  bool nullOutput;
};

// Both long audio cases come to 65536, one more than the field holds: 65528 + 8 and 65523 + 13.
// The second would fit with a PTS alone (65531), so the five bytes of the DTS must be counted.
// NegativeDts uses -2, which must not be taken for kNoTimestamp.
const RefusedCase kRefusedCases[] = {
    {"UnknownStream", 2, 100, kSecond, kNone, false, false},
    {"EmptyUnit", 0, 0, kSecond, kNone, false, false},
    {"NullData", 0, 100, kSecond, kNone, true, false},
    {"NullOutput", 0, 100, kSecond, kNone, false, true},
    {"NegativePts", 0, 100, -1, kNone, false, false},
    {"NegativeDts", 0, 100, kSecond, -2, false, false},
    {"DtsAfterPts", 0, 100, kSecond, kSecond + 1, false, false},
    {"AudioTooLongForOnePes", 1, 65535 - 8 + 1, kSecond, kNone, false, false},
    {"AudioWithDtsTooLongForOnePes", 1, 65535 - 13 + 1, kSecond, kSecond - 1, false, false},
};

class RefusedUnit : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(RefusedUnit, AppendsNothingAndChangesNothing)
{
  const RefusedCase &test = GetParam();
  CTransportStreamMuxer muxer;
  ASSERT_EQ(0u, muxer.AddStream(kH264));
  ASSERT_EQ(1u, muxer.AddStream(kMpa1));
  CLinearBuffer output;
  // One byte more than the unit, so that data() points at real memory even for EmptyUnit and the
  // size alone, not a null pointer, is the ground for refusal.
  const std::vector<uint8_t> data = Bytes(test.size + 1);
  EXPECT_FALSE(muxer.WriteUnit(test.nullOutput ? nullptr : &output, test.stream, test.nullData ? nullptr : data.data(),
                               static_cast<unsigned>(test.size), test.pts, test.dts, true));
  EXPECT_EQ(0u, output.OccupiedSize());
  // The first unit that is accepted still gets the tables first, as the very first unit does.
  const std::vector<uint8_t> good = VideoUnit(kH264, 10);
  ASSERT_TRUE(muxer.WriteUnit(&output, 0, good.data(), 10, kSecond, kNone, true));
  const std::vector<uint8_t> written(output.GetReadPosition(), output.GetReadPosition() + output.OccupiedSize());
  // Comparing with a muxer that never saw the refused call shows that tables, PCR and continuity
  // counters did not move.
  EXPECT_EQ(Mux({kH264, kMpa1}, {Unit(0, good, kSecond, true)}), written);
}

INSTANTIATE_TEST_SUITE_P(, RefusedUnit, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) { return info.param.name; });

TEST(RefusedAllocation, ARefusedAllocationLeavesOutputAndStateAsTheyWere)
{
  CTransportStreamMuxer muxer;
  ASSERT_EQ(0u, muxer.AddStream(kAdts));
  const std::vector<uint8_t> first = Bytes(1000, 3);
  const std::vector<uint8_t> second = Bytes(400, 5);
  CLinearBuffer discarded;
  ASSERT_TRUE(muxer.WriteUnit(&discarded, 0, first.data(), 1000, kSecond, kNone, true));

  // The scratch block is big enough already: the one allocation left is the output's growth.
  CLinearBuffer output;
  // With 0 the next allocation fails; -1 switches this off again, which has to happen before the
  // retry below can grow the output.
  PlatformFailAllocationAfter(0);
  EXPECT_FALSE(muxer.WriteUnit(&output, 0, second.data(), 400, kSecond + 1920, kNone, true));
  PlatformFailAllocationAfter(-1);
  EXPECT_EQ(0u, output.OccupiedSize());
  ASSERT_TRUE(muxer.WriteUnit(&output, 0, second.data(), 400, kSecond + 1920, kNone, true));

  // The same two units in a muxer that had no failure. Had the refused call advanced a counter or
  // a PCR time, the retried bytes would differ from these.
  CTransportStreamMuxer reference;
  ASSERT_EQ(0u, reference.AddStream(kAdts));
  CLinearBuffer expected;
  ASSERT_TRUE(reference.WriteUnit(&discarded, 0, first.data(), 1000, kSecond, kNone, true));
  ASSERT_TRUE(reference.WriteUnit(&expected, 0, second.data(), 400, kSecond + 1920, kNone, true));
  ASSERT_EQ(expected.OccupiedSize(), output.OccupiedSize());
  EXPECT_EQ(0, std::memcmp(expected.GetReadPosition(), output.GetReadPosition(), output.OccupiedSize()));
}

// ---------------------------------------------------------------------------------------------
// Packets: stuffing, continuity

class Stuffing : public ::testing::TestWithParam<size_t>
{
};

// The last packet of each PES is filled up by its adaptation field; all others carry a full
// payload (the first one less its PCR and flags).
TEST_P(Stuffing, FillsOnlyTheLastPacketOfEachPes)
{
  // A packet has 184 bytes after its 4-byte header. With a PCR the adaptation field takes 8 of
  // them and the PES header 14, which leaves 162 for the unit; without the field it is 170. Two
  // packets starting with a PCR hold 162 + 184 = 346. Each parameter covers four sizes in a row,
  // as unit n is n bytes longer.
  const size_t size = GetParam();
  std::vector<MuxUnit> units;
  for (int index = 0; index < 4; index++)
    units.push_back(Unit(0, VideoUnit(kH264, size + index), kSecond + index * 3000, index == 0));
  const TransportStreamReader reader(Mux({kH264}, units));
  ASSERT_TRUE(reader.Problem().empty()) << reader.Problem();
  const std::vector<Pes> pes = reader.PesPackets();
  ASSERT_EQ(units.size(), pes.size()) << reader.Problem();
  const std::vector<TsPacket> &packets = reader.Packets();
  for (size_t unit = 0; unit < pes.size(); unit++)
  {
    EXPECT_EQ(units[unit].data, pes[unit].data) << "unit " << unit;
    // A PES reaches up to the first packet of the next one. Tables and PCR-only packets can lie in
    // between; the condition in the loop sorts them out by PID and by missing payload.
    const size_t end = unit + 1 < pes.size() ? pes[unit + 1].firstPacket : packets.size();
    std::vector<size_t> own;
    for (size_t index = pes[unit].firstPacket; index < end; index++)
      if (packets[index].pid == CTransportStreamMuxer::kFirstStreamPid && packets[index].hasPayload)
        own.push_back(index);
    // Stops before the last packet, the one that may be stuffed. The form position + 1 < size
    // matters because size - 1 would wrap round for an empty list.
    for (size_t position = 0; position + 1 < own.size(); position++)
    {
      const TsPacket &packet = packets[own[position]];
      const size_t fields = packet.hasAdaptation ? 1 + packet.adaptationLength : 0;
      EXPECT_EQ(184u, packet.payload.size() + fields) << "unit " << unit << " packet " << position;
      if (position > 0)
      {
        EXPECT_FALSE(packet.hasAdaptation) << "unit " << unit << " packet " << position;
      }
    }
  }
}

// Around the sizes where the last packet is just full, one byte short (an adaptation field of
// its length byte only) or two short, with and without PCR in the first packet.
INSTANTIATE_TEST_SUITE_P(, Stuffing, ::testing::Values(1, 150, 160, 161, 162, 163, 170, 171, 343, 344, 345, 346, 347, 348, 1000, 70000),
                         [](const ::testing::TestParamInfo<size_t> &info) { return "Size" + std::to_string(info.param); });

TEST(StuffingOneByte, AnAdaptationFieldOfItsLengthByteOnlyFillsTheLastByte)
{
  // Audio units without PCR or random access: 14 header bytes and 169 unit bytes leave one byte
  // of the packet, which only an adaptation field of length 0 can fill.
  std::vector<MuxUnit> units = {Unit(0, Bytes(400), kSecond, true)};
  // The first unit takes the tables and the PCR. These follow within 171 ticks, under 2 ms, so no
  // further PCR falls due and their first packets need no adaptation field of their own. The size
  // doubles as the seed, so each unit has its own content.
  for (size_t size = 167; size <= 171; size++)
    units.push_back(Unit(0, Bytes(size, static_cast<uint8_t>(size)), kSecond + static_cast<int64_t>(size)));
  const TransportStreamReader reader(Mux({kMpa1}, units));
  ASSERT_TRUE(reader.Problem().empty()) << reader.Problem();
  const std::vector<Pes> pes = reader.PesPackets();
  ASSERT_EQ(units.size(), pes.size());
  for (size_t unit = 0; unit < pes.size(); unit++)
    EXPECT_EQ(units[unit].data, pes[unit].data) << "unit " << unit;
  // PES 0 is the 400-byte unit and PES 1 the one of 167 bytes, so PES 3 has 169: 14 + 169 = 183,
  // and the lone length byte makes 184.
  const TsPacket &oneByte = reader.Packets()[pes[3].firstPacket];
  EXPECT_TRUE(oneByte.hasAdaptation);
  EXPECT_EQ(0u, oneByte.adaptationLength);
  EXPECT_EQ(183u, oneByte.payload.size());
}

TEST(Continuity, StepsByOneOnEveryPidAndStaysWithoutPayload)
{
  std::vector<MuxUnit> units;
  // Video at 5 frames a second (PCR-only packets fill its gaps), two audio streams.
  for (int index = 0; index < 100; index++)
  {
    units.push_back(Unit(1, Bytes(200 + index), kSecond + index * 1920));
    units.push_back(Unit(2, Bytes(300), kSecond + index * 1920 + 5));
    if (index % 9 == 0)
      units.push_back(Unit(0, VideoUnit(kH264, 3000 + index * 37), kSecond + index * 1920 + 10, index % 27 == 0));
  }
  const std::vector<uint8_t> bytes = Mux({kH264, kAdts, kMpa1}, units);
  const testsupport::TransportStreamReport report = testsupport::CheckTransportStream(bytes.data(), bytes.size());
  EXPECT_TRUE(report.Clean()) << report.firstProblem;
  const TransportStreamReader reader(bytes);
  // Last counter seen per PID on a packet with payload. A PID without an entry has carried none so
  // far, and its first payload must have counter 0. The counter has four bits, so 15 is followed
  // by 0.
  std::map<unsigned, unsigned> last;
  unsigned withoutPayload = 0;
  for (const TsPacket &packet : reader.Packets())
  {
    auto found = last.find(packet.pid);
    if (!packet.hasPayload)
    {
      withoutPayload++;
      // Before the PID's first payload any value will do.
      if (found != last.end())
      {
        EXPECT_EQ(found->second, packet.continuity) << "packet " << packet.index;
      }
      continue;
    }
    const unsigned expected = found != last.end() ? (found->second + 1) & 0x0F : 0;
    EXPECT_EQ(expected, packet.continuity) << "packet " << packet.index << " on PID " << packet.pid;
    last[packet.pid] = packet.continuity;
  }
  // Guards the test itself: without such a packet the branch for missing payload would never have
  // been tried.
  EXPECT_GT(withoutPayload, 0u);
}

TEST(Continuity, KeepsGoingAcrossCalls)
{
  CTransportStreamMuxer muxer;
  ASSERT_EQ(0u, muxer.AddStream(kAdts));
  std::vector<uint8_t> all;
  for (int index = 0; index < 40; index++)
  {
    // A new buffer for each call, so the counters can go from one unit to the next only inside the
    // muxer.
    CLinearBuffer output;
    const std::vector<uint8_t> data = Bytes(400);
    ASSERT_TRUE(muxer.WriteUnit(&output, 0, data.data(), 400, kSecond + index * 1920, kNone, true));
    all.insert(all.end(), output.GetReadPosition(), output.GetReadPosition() + output.OccupiedSize());
  }
  const testsupport::TransportStreamReport report = testsupport::CheckTransportStream(all.data(), all.size());
  EXPECT_TRUE(report.Clean()) << report.firstProblem;
  // 400 bytes and a 14-byte header need three packets, as two hold only 368. That makes about 120
  // in all, so the four-bit counter wraps several times.
  EXPECT_GT(report.packetsPerPid.at(CTransportStreamMuxer::kFirstStreamPid), 40u * 2);
}

// ---------------------------------------------------------------------------------------------
// PCR and table spacing

struct SpacingCase
{
  const char *name;
  std::vector<unsigned> types;
  std::vector<int64_t> frameDurations; // per stream, 90 kHz
  int seconds;
};

// 3600 ticks are 25 frames a second, 3003 are 29.97, and 1920 are 1024 samples at 48 kHz. The
// frames of Video10Alone and Video2Alone are 100 and 500 ms apart, so PCRs at most 40 ms apart
// need packets of their own in the gaps.
const SpacingCase kSpacingCases[] = {
    {"Video25WithAudio", {kH264, kAdts}, {3600, 1920}, 4},
    {"Video10Alone", {kH264}, {9000}, 4},
    {"Video2Alone", {kH265}, {45000}, 4},
    {"AudioThenVideo30", {kMpa1, kMpegVideo}, {2160, 3003}, 4},
    {"AudioAlone", {kLatm}, {1920}, 4},
};

class Spacing : public ::testing::TestWithParam<SpacingCase>
{
};

// Merges the streams by time: each turn takes the stream whose next unit is earliest, and on a tie
// the lower index, since the comparison is strict. Counted from kSecond, Video25WithAudio starts
// with video 0, audio 0, audio 1920, video 3600, audio 3840.
std::vector<MuxUnit> Interleaved(const SpacingCase &test)
{
  std::vector<MuxUnit> units;
  std::vector<int64_t> next(test.types.size(), kSecond);
  const int64_t end = kSecond + test.seconds * kSecond;
  for (;;)
  {
    unsigned stream = 0;
    for (unsigned index = 1; index < next.size(); index++)
      if (next[index] < next[stream])
        stream = index;
    if (next[stream] >= end)
      return units;
    const bool video = test.types[stream] == kH264 || test.types[stream] == kH265 || test.types[stream] == kMpegVideo;
    // Divides exactly, as next moves in whole durations. Video sizes cycle from 2000 to 7400
    // bytes, every twelfth video frame is a key frame, and audio units all count as key.
    const int frame = static_cast<int>((next[stream] - kSecond) / test.frameDurations[stream]);
    units.push_back(Unit(stream, video ? VideoUnit(test.types[stream], 2000 + frame % 7 * 900) : Bytes(380),
                         next[stream], !video || frame % 12 == 0));
    next[stream] += test.frameDurations[stream];
  }
}

TEST_P(Spacing, PcrAtMost40msAndTablesAtMost100msApart)
{
  const SpacingCase &test = GetParam();
  const std::vector<MuxUnit> units = Interleaved(test);
  const TransportStreamReader reader(Mux(test.types, units));
  ASSERT_TRUE(reader.Problem().empty()) << reader.Problem();
  const mpegtstest::ProgramTables tables = reader.Tables();
  std::vector<int64_t> pcrs;
  std::vector<size_t> pcrPackets;
  for (const TsPacket &packet : reader.Packets())
  {
    if (!packet.hasPcr)
      continue;
    EXPECT_EQ(tables.pcrPid, packet.pid) << "packet " << packet.index;
    pcrs.push_back(packet.pcr);
    pcrPackets.push_back(packet.index);
  }
  ASSERT_GT(pcrs.size(), 2u);
  for (size_t index = 1; index < pcrs.size(); index++)
  {
    EXPECT_GE(pcrs[index], pcrs[index - 1]) << "PCR " << index;
    EXPECT_LE(pcrs[index] - pcrs[index - 1], CTransportStreamMuxer::kPcrInterval) << "PCR " << index;
  }
  // Every PES starts at or after a PCR not later than its decode time.
  const std::vector<Pes> pes = reader.PesPackets();
  ASSERT_EQ(units.size(), pes.size());
  EXPECT_LT(pcrPackets.front(), pes.front().firstPacket + 1);
  for (size_t unit = 0; unit < pes.size(); unit++)
  {
    // Walks to the last PCR packet that is not after the start of the PES: with PCRs in packets 2,
    // 5 and 9 and a PES starting at 7 it stops at 5. The units have no DTS, so their PTS is the
    // decode time compared below.
    size_t before = 0;
    while (before + 1 < pcrPackets.size() && pcrPackets[before + 1] <= pes[unit].firstPacket)
      before++;
    EXPECT_LE(pcrs[before], units[unit].pts) << "unit " << unit;
    EXPECT_EQ(units[unit].key, pes[unit].randomAccess) << "unit " << unit;
  }
  // A table's time is that of the next PCR point.
  std::vector<int64_t> tableTimes;
  // Table packets carry no time themselves. Those after the last PCR have no next point and are
  // left out.
  for (size_t packet : reader.TablePackets())
  {
    size_t next = 0;
    while (next < pcrPackets.size() && pcrPackets[next] < packet)
      next++;
    if (next < pcrPackets.size())
      tableTimes.push_back(pcrs[next]);
  }
  ASSERT_GT(tableTimes.size(), 2u);
  EXPECT_EQ(0u, reader.TablePackets().front());
  for (size_t index = 1; index < tableTimes.size(); index++)
    EXPECT_LE(tableTimes[index] - tableTimes[index - 1], 9000) << "table " << index;
  // The loop above measures only gaps between tables that exist, so tables that stop early would
  // pass it. Over 4 seconds they must span at least 3.
  EXPECT_GE(tableTimes.back() - tableTimes.front(), (test.seconds - 1) * kSecond);
}

INSTANTIATE_TEST_SUITE_P(, Spacing, ::testing::ValuesIn(kSpacingCases),
                         [](const ::testing::TestParamInfo<SpacingCase> &info) { return info.param.name; });

TEST(PcrPlacement, KeyFramesOfThePcrStreamCarryPcrAndRandomAccess)
{
  std::vector<MuxUnit> units;
  for (int index = 0; index < 50; index++)
  {
    units.push_back(Unit(0, Bytes(300), kSecond + index * 1800));
    units.push_back(Unit(1, VideoUnit(kH264, 5000), kSecond + index * 1800 + 1, index % 10 == 0));
  }
  const TransportStreamReader reader(Mux({kAdts, kH264}, units));
  const std::vector<Pes> pes = reader.PesPackets();
  ASSERT_EQ(units.size(), pes.size());
  for (size_t unit = 0; unit < pes.size(); unit++)
  {
    const TsPacket &first = reader.Packets()[pes[unit].firstPacket];
    EXPECT_EQ(units[unit].key, first.randomAccess) << "unit " << unit;
    // Checked in one direction only: a video unit that is no key frame may carry a PCR too, when
    // the interval has run out.
    if (units[unit].key)
    {
      EXPECT_TRUE(first.hasPcr) << "unit " << unit;
    }
    if (units[unit].stream == 0)
    {
      EXPECT_FALSE(first.hasPcr) << "the PCR is on the video PID";
    }
  }
}

TEST(PcrPlacement, ALongPauseGetsOnePcrNotAFlood)
{
  // Filling 60 s in steps of 40 ms would take 1500 PCR packets. The two units fit one packet each,
  // and a PAT and PMT for each make six, so at most two more may appear.
  const TransportStreamReader reader(Mux({kH264}, {Unit(0, VideoUnit(kH264, 100), kSecond, true),
                                                   Unit(0, VideoUnit(kH264, 100), kSecond + 60 * kSecond)}));
  ASSERT_TRUE(reader.Problem().empty()) << reader.Problem();
  EXPECT_LE(reader.Packets().size(), 8u);
}

// ---------------------------------------------------------------------------------------------
// Access unit delimiters

struct DelimiterCase
{
  const char *name;
  unsigned type;
  std::vector<uint8_t> unit;
  std::vector<uint8_t> expected;
};

// The NAL type decides: 0x09 & 0x1F is 9 in H.264 and 0x46 >> 1 is 35 in H.265, both access unit
// delimiters. An added one has a four-byte start code even before a unit with a short one. An
// existing one stays as it is, although its last byte (0x10) differs from the one the muxer
// writes. A unit without a start code gets nothing.
const DelimiterCase kDelimiterCases[] = {
    {"H264WithoutOne", kH264, {0, 0, 0, 1, 0x65, 0x88, 0x80}, {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65, 0x88, 0x80}},
    {"H264ShortStartCode", kH264, {0, 0, 1, 0x67, 0x42}, {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67, 0x42}},
    {"H264WithOne", kH264, {0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x41, 0x9A}, {0, 0, 0, 1, 0x09, 0x10, 0, 0, 1, 0x41, 0x9A}},
    {"H265WithoutOne", kH265, {0, 0, 0, 1, 0x26, 0x01, 0xAF}, {0, 0, 0, 1, 0x46, 0x01, 0x50, 0, 0, 0, 1, 0x26, 0x01, 0xAF}},
    {"H265WithOne", kH265, {0, 0, 1, 0x46, 0x01, 0x10, 0, 0, 1, 0x02, 0x01}, {0, 0, 1, 0x46, 0x01, 0x10, 0, 0, 1, 0x02, 0x01}},
    {"NotAByteStream", kH264, {0x65, 0x88, 0x80}, {0x65, 0x88, 0x80}},
    {"MpegVideoNeverGetsOne", kMpegVideo, {0, 0, 1, 0xB3, 0x14}, {0, 0, 1, 0xB3, 0x14}},
};

class Delimiter : public ::testing::TestWithParam<DelimiterCase>
{
};

TEST_P(Delimiter, IsPutBeforeUnitsThatLackOne)
{
  const DelimiterCase &test = GetParam();
  const TransportStreamReader reader(Mux({test.type}, {Unit(0, test.unit, kSecond, true)}));
  const std::vector<Pes> pes = reader.PesPackets();
  ASSERT_EQ(1u, pes.size());
  EXPECT_EQ(test.expected, pes[0].data);
}

INSTANTIATE_TEST_SUITE_P(, Delimiter, ::testing::ValuesIn(kDelimiterCases),
                         [](const ::testing::TestParamInfo<DelimiterCase> &info) { return info.param.name; });
} // namespace
