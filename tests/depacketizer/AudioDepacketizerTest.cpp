// AAC (mpeg4-generic into ADTS, MP4A-LATM into LOAS) and MPEG audio depacketizers on tables of
// packets: one and several access units per packet, fragmented units, lost fragments, and input
// the formats refuse.

#include "DepacketizerTestSupport.h"
#include "depacketizer/MpegAudioDepacketizer.h"

using namespace depacketizertest;

namespace
{
// One table row. ExpectCase pushes `packets` in order into a fresh depacketizer, then compares
// `units` (order, hex data, timestamp and key flag), `refused` (pushes that returned false) and
// `dropped` (units the depacketizer counts as given up). The two counts are independent: a lost
// fragment drops a unit with no refusal, and a bad header section is refused with no drop.
struct AudioCase
{
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores
  // and must be unique within its table.
  const char *name;
  std::vector<Packet> packets;
  std::vector<Unit> units;
  unsigned refused;
  uint64_t dropped;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AudioCase; without it a failure would print the row as raw bytes.
void PrintTo(const AudioCase &c, std::ostream *out)
{
  *out << c.name;
}

std::string CaseName(const testing::TestParamInfo<AudioCase> &info)
{
  return info.param.name;
}

// Builds a new depacketizer for each row, so the counters start afresh. The function must return
// void because ASSERT_NE leaves it with a plain return; that return does not end the calling test,
// so callers should do nothing after it.
void ExpectCase(const std::string &media, CodecKind kind, const AudioCase &c)
{
  std::wstring reason;
  const std::unique_ptr<CDepacketizer> depacketizer = FromMediaSection(media, reason);
  ASSERT_NE(depacketizer, nullptr) << std::string(reason.begin(), reason.end());
  EXPECT_EQ(depacketizer->GetCodecKind(), kind);
  // Run flushes after the last packet, so a unit still open at the end is settled before the units
  // and the drop count are compared.
  const Result result = Run(*depacketizer, c.packets);
  EXPECT_EQ(result.units, c.units);
  EXPECT_EQ(result.refused, c.refused);
  EXPECT_EQ(result.dropped, c.dropped);
}

// ADTS headers for AAC LC, 44.1 kHz, two channels (config 1210), by payload size.
const std::string ADTS2 = "fff15080013ffc";
// The header's 13-bit length counts its own 7 octets: here (0x01 << 3) | (0x5f >> 5) = 10, which
// is 7 + 3. A new payload size needs a new constant.
const std::string ADTS3 = "fff15080015ffc";
const std::string ADTS4 = "fff15080017ffc";
const std::string ADTS5 = "fff15080019ffc";

// Size and index take 13 + 3 = 16 bits, so each unit header in the rows is two octets: 0x0018 is
// size 3, index 0.
const std::string kHbrMedia = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 mpeg4-generic/44100/2\r\n"
                              "a=fmtp:97 streamtype=5;profile-level-id=2;mode=AAC-hbr;config=1210;sizelength=13;"
                              "indexlength=3;indexdeltalength=3\r\n";
// Here a unit header is 6 + 2 = 8 bits. The upper-case encoding name and the spaces after the
// semicolons also make the parser accept both spellings.
const std::string kLbrMedia = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
                              "a=fmtp:97 streamtype=5; mode=AAC-lbr; config=1210; sizelength=6; indexlength=2; "
                              "indexdeltalength=2\r\n";

// A payload starts with the length of the headers in bits: 0x0010 is one header, 0x0020 two. Each
// unit advances the timestamp by 1024, and an index delta skips more: 0x0011 is size 2, delta 1,
// so that unit lies at 1000 + 2 * 1024 = 3048. Every fragment repeats the full size (0x0028 is 5).
// A step of 0xFFFF moves the sequence number back by one. Size 0xfff8 >> 3 = 8191 plus 7 header
// octets no longer fits the 13-bit ADTS length.
const std::vector<AudioCase> kHbrCases = {
    {"OneUnit", {{1000, true, "0010 0018 aabbcc"}}, {{ADTS3 + "aabbcc", 1000, true}}, 0, 0},
    {"SeveralUnitsInOnePacketAdvanceByTheFrameLength",
     {{1000, true, "0030 0018 0010 0020 aabbcc dddd eeeeeeee"}},
     {{ADTS3 + "aabbcc", 1000, true}, {ADTS2 + "dddd", 2024, true}, {ADTS4 + "eeeeeeee", 3048, true}},
     0,
     0},
    {"IndexDeltaPlacesAUnitLater",
     {{1000, true, "0020 0018 0011 aabbcc dddd"}},
     {{ADTS3 + "aabbcc", 1000, true}, {ADTS2 + "dddd", 3048, true}},
     0,
     0},
    {"FragmentedUnitIsRebuilt",
     {{1000, false, "0010 0028 a1a2"}, {1000, true, "0010 0028 a3a4a5"}},
     {{ADTS5 + "a1a2a3a4a5", 1000, true}},
     0,
     0},
    {"LostFragmentDropsTheUnitWhole",
     {{1000, false, "0010 0028 a1a2"}, {1000, true, "0010 0028 a3a4a5", 2}, {3048, true, "0010 0018 aabbcc"}},
     {{ADTS3 + "aabbcc", 3048, true}},
     0,
     1},
    {"FragmentsOutOfOrderAreDroppedNotSpliced",
     {{1000, false, "0010 0028 a1"}, {1000, true, "0010 0028 a4a5", 2}, {1000, false, "0010 0028 a2a3", 0xFFFF},
      {2024, true, "0010 0018 aabbcc", 2}},
     {{ADTS3 + "aabbcc", 2024, true}},
     0,
     2},
    {"FragmentCutOffByANewTimestampIsDropped",
     {{1000, false, "0010 0028 a1a2"}, {2024, true, "0010 0018 aabbcc"}},
     {{ADTS3 + "aabbcc", 2024, true}},
     0,
     1},
    {"FragmentShortAtTheMarkerIsRefusedAndDropped", {{1000, false, "0010 0028 a1a2"}, {1000, true, "0010 0028 a3"}}, {}, 1, 1},
    {"UnitTooLargeForAnAdtsFrameIsRefused", {{1000, false, "0010 fff8 aabb"}, {1000, true, "0010 fff8 ccdd"}}, {}, 2, 0},
    {"HeaderSectionPastThePacketIsRefused", {{1000, true, "0040 0018"}}, {}, 1, 0},
    {"UnitsLongerThanThePacketAreRefused", {{1000, true, "0020 0018 0018 aabbcc"}}, {}, 1, 0},
    {"LossBeforeAPacketOfWholeUnitsCostsNothing",
     {{1000, true, "0010 0018 aabbcc"}, {3048, true, "0010 0018 ddeeff", 2}},
     {{ADTS3 + "aabbcc", 1000, true}, {ADTS3 + "ddeeff", 3048, true}},
     0,
     0},
};

// 0x0010 now covers two one-octet headers: 0x0c >> 2 = 3 octets and 0x08 >> 2 = 2 octets.
const std::vector<AudioCase> kLbrCases = {
    {"TwoUnitsWithEightBitHeaders",
     {{1000, true, "0010 0c 08 aabbcc dddd"}},
     {{ADTS3 + "aabbcc", 1000, true}, {ADTS2 + "dddd", 2024, true}},
     0,
     0},
};

// GStreamer's configuration: it ends right after the audio configuration; the frames carry it
// completed (frame length type 0, buffer fullness 0xFF, no other data, no CRC).
const std::string kLatmMedia = "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MP4A-LATM/44100/2\r\n"
                               "a=fmtp:97 cpresent=0;config=40002420\r\n";

// Each element starts with its length, and a continuing fragment carries no length of its own. In
// the expected frames the 13 bits after the 11-bit sync word count what follows: 56e00a means 10
// octets. The payload sits five bits off the octet boundary, so aabbcc shows up as part of
// 1d55de60, padded with three zero bits.
const std::vector<AudioCase> kLatmCases = {
    {"OneElement", {{1000, true, "03 aabbcc"}}, {{"56e00a200012101fe01d55de60", 1000, true}}, 0, 0},
    {"TwoElementsInOnePacket",
     {{1000, true, "03 aabbcc 02 dddd"}},
     {{"56e00a200012101fe01d55de60", 1000, true}, {"56e009200012101fe016eee8", 2024, true}},
     0,
     0},
    {"FragmentedElementIsRebuilt",
     {{1000, false, "05 a1a2"}, {1000, true, "a3a4a5"}},
     {{"56e00c200012101fe02d0d151d2528", 1000, true}},
     0,
     0},
    {"LostFragmentDropsTheElementWhole",
     {{1000, false, "05 a1a2"}, {1000, true, "a3a4a5", 2}, {2024, true, "03 aabbcc"}},
     {{"56e00a200012101fe01d55de60", 2024, true}},
     0,
     1},
    {"ElementLongerThanThePacketIsRefused", {{1000, true, "09 aabbcc"}}, {}, 1, 1},
    {"ElementWithoutItsMarkerIsDroppedAtTheNextTimestamp",
     {{1000, false, "05 a1a2"}, {2024, true, "03 aabbcc"}},
     {{"56e00a200012101fe01d55de60", 2024, true}},
     0,
     1},
};

// MPEG-1 layer III, 32 kbit/s, 48 kHz: frames of 96 octets.
std::string MpaFrame(char fill)
{
  // Four header octets and 92 filler octets give 144 * 32000 / 48000 = 96. The fill must be a hex
  // digit, since Hex skips other characters, and it is repeated twice per octet.
  return "fffb1400" + std::string(92 * 2, fill);
}

const std::string kMpaMedia = "m=audio 0 RTP/AVP 14\r\n";

// The four octets before the audio hold 16 zero bits and the fragment's offset in the frame.
// substr(0, 100) cuts 100 hex digits, or 50 octets, so the second part must say 0x32; 0x40 is 64
// and the frame is dropped. Whole frames sharing a packet come out as one unit.
const std::vector<AudioCase> kMpaCases = {
    {"OneFrame", {{1000, true, "00000000" + MpaFrame('1')}}, {{MpaFrame('1'), 1000, true}}, 0, 0},
    {"TwoFramesInOnePacket",
     {{1000, true, "00000000" + MpaFrame('1') + MpaFrame('2')}},
     {{MpaFrame('1') + MpaFrame('2'), 1000, true}},
     0,
     0},
    {"FragmentedFrameIsRebuilt",
     {{1000, false, "00000000" + MpaFrame('3').substr(0, 100)}, {1000, false, "00000032" + MpaFrame('3').substr(100)}},
     {{MpaFrame('3'), 1000, true}},
     0,
     0},
    {"LostFirstFragmentDropsTheFrame",
     {{1000, false, "00000032" + MpaFrame('3').substr(100), 1, true}, {3160, false, "00000000" + MpaFrame('4')}},
     {{MpaFrame('4'), 3160, true}},
     0,
     1},
    {"LostLastFragmentDropsTheFrame",
     {{1000, false, "00000000" + MpaFrame('3').substr(0, 100)}, {3160, false, "00000000" + MpaFrame('4'), 2}},
     {{MpaFrame('4'), 3160, true}},
     0,
     1},
    {"FragmentAtTheWrongOffsetDropsTheFrame",
     {{1000, false, "00000000" + MpaFrame('3').substr(0, 100)}, {1000, false, "00000040" + MpaFrame('3').substr(100)}},
     {},
     0,
     1},
    {"NonZeroHeaderIsRefused", {{1000, false, "01000000" + MpaFrame('1')}}, {}, 1, 0},
    {"HeaderOnlyIsRefused", {{1000, false, "00000000"}}, {}, 1, 0},
};
} // namespace

// The media section is fixed in the test body, so every payload format has its own fixture; a
// second table instantiated on this one would also run with kHbrMedia.
class AacGenericDepacketizerTest : public testing::TestWithParam<AudioCase>
{
};

TEST_P(AacGenericDepacketizerTest, GivesAdtsFrames)
{
  ExpectCase(kHbrMedia, CodecKind::AacAdts, GetParam());
}

INSTANTIATE_TEST_SUITE_P(AacHbr, AacGenericDepacketizerTest, testing::ValuesIn(kHbrCases), CaseName);

class AacLbrDepacketizerTest : public testing::TestWithParam<AudioCase>
{
};

TEST_P(AacLbrDepacketizerTest, GivesAdtsFrames)
{
  ExpectCase(kLbrMedia, CodecKind::AacAdts, GetParam());
}

INSTANTIATE_TEST_SUITE_P(AacLbr, AacLbrDepacketizerTest, testing::ValuesIn(kLbrCases), CaseName);

class AacLatmDepacketizerTest : public testing::TestWithParam<AudioCase>
{
};

TEST_P(AacLatmDepacketizerTest, GivesLoasFrames)
{
  ExpectCase(kLatmMedia, CodecKind::AacLatm, GetParam());
}

// The prefix and the fixture name precede the row name, so tables may reuse a row name such as
// OneUnit.
INSTANTIATE_TEST_SUITE_P(Latm, AacLatmDepacketizerTest, testing::ValuesIn(kLatmCases), CaseName);

class MpegAudioDepacketizerTest : public testing::TestWithParam<AudioCase>
{
};

TEST_P(MpegAudioDepacketizerTest, GivesWholeFrames)
{
  ExpectCase(kMpaMedia, CodecKind::MpegAudio, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Mpa, MpegAudioDepacketizerTest, testing::ValuesIn(kMpaCases), CaseName);

// The frame sizes the unit cut relies on, against frames of known length.
TEST(MpegAudioFrame, SizesFollowTheHeader)
{
  // 144 * 128000 / 44100 is 417.96 and is cut to 417; the padding bit in the next line adds one
  // octet.
  EXPECT_EQ(CMpegAudioDepacketizer::GetFrameSize(Hex("fffb9000").data()), 417u);  // MPEG-1 III 128k 44.1k
  EXPECT_EQ(CMpegAudioDepacketizer::GetFrameSize(Hex("fffb9200").data()), 418u);  // padded
  EXPECT_EQ(CMpegAudioDepacketizer::GetFrameSize(Hex("fffda400").data()), 576u);  // MPEG-1 II 192k 48k
  // The factor is 72 instead of 144 for layer III of MPEG-2: 72 * 64000 / 24000 = 192.
  EXPECT_EQ(CMpegAudioDepacketizer::GetFrameSize(Hex("fff38400").data()), 192u);  // MPEG-2 III 64k 24k
  // Zero stands for a size the header cannot give, so a caller has to check for it before stepping
  // by the result.
  EXPECT_EQ(CMpegAudioDepacketizer::GetFrameSize(Hex("fffb0000").data()), 0u);    // free bit rate
  EXPECT_EQ(CMpegAudioDepacketizer::GetFrameSize(Hex("ffeb9000").data()), 0u);    // reserved version
}
