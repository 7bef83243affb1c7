// The MPEG video depacketizer on a table of packets, and the factory's choice (or refusal, with
// its reason) for the payload formats servers describe.

#include "DepacketizerTestSupport.h"

using namespace depacketizertest;

namespace
{
// One row of the video table. The packets go in, in order, through a new depacketizer; units,
// refused and dropped are what must come out. Payloads and units are written as hex text.
struct VideoCase
{
  const char *name;
  std::vector<Packet> packets;
  std::vector<Unit> units;
  // Refused counts packets, while dropped counts lost pictures. A slice missing in the middle
  // gives 0 and 1, a packet with nothing behind its header gives 1 and 1.
  unsigned refused;
  uint64_t dropped;
};

// GoogleTest finds this overload by argument type and prints the row's name in a failure; without
// it the message would show the raw bytes of the struct.
void PrintTo(const VideoCase &c, std::ostream *out)
{
  *out << c.name;
}

// The name becomes the last part of the test's name, so it has to be unique in the table and may
// hold only letters, digits and underscores.
std::string VideoCaseName(const testing::TestParamInfo<VideoCase> &info)
{
  return info.param.name;
}

// Each payload starts with the four-byte RTP header for MPEG video, which is missing from the
// expected unit. Its third byte carries the picture type: 01 is an intra picture and gives a key
// unit, 02 a predicted one. With type 0 the picture header itself decides: in 00000100 0008 the
// ten bits of temporal reference are 0 and the next three bits are 001, again intra. A first byte
// of 04 announces four more header bytes, here 11223344, which are skipped as well.
const std::vector<VideoCase> kMpvCases = {
    {"IntraPictureOverTwoPackets",
     {{1000, false, "00000100 000001b3 1122"}, {1000, true, "00000100 00000101 aa"}},
     {{"000001b3112200000101aa", 1000, true}},
     0,
     0},
    {"PredictedPictureIsNoKeyUnit", {{1000, true, "00000200 00000101 bb"}}, {{"00000101bb", 1000, false}}, 0, 0},
    {"IntraPictureFoundInThePictureHeader",
     {{1000, true, "00000000 00000100 0008 00000101"}},
     {{"000001000008" "00000101", 1000, true}},
     0,
     0},
    {"Mpeg2ExtensionHeaderIsSkippedToo", {{1000, true, "04000200 11223344 00000101 cc"}}, {{"00000101cc", 1000, false}}, 0, 0},
    {"NewTimestampCutsAPictureWithoutMarker",
     {{1000, false, "00000200 00000101 01"}, {4600, true, "00000200 00000101 02"}},
     {{"0000010101", 1000, false}, {"0000010102", 4600, false}},
     0,
     0},
    {"LostSliceDropsThePictureWhole",
     {{1000, false, "00000100 00000101 01"}, {1000, true, "00000100 00000102 02", 2}, {4600, true, "00000200 00000101 03"}},
     {{"0000010103", 4600, false}},
     0,
     1},
    {"HeaderOnlyIsRefused", {{1000, true, "00000100"}}, {}, 1, 1},
};

// One media description and the factory's expected answer: a depacketizer of the given kind, or
// none and a reason.
struct FactoryCase
{
  const char *name;
  std::string media;
  bool created;
  // Compared only when created is true; in a refused row it merely fills the place.
  CodecKind kind;
  const wchar_t *reason; // a part of the reason when refused
};

void PrintTo(const FactoryCase &c, std::ostream *out)
{
  *out << c.name;
}

std::string FactoryCaseName(const testing::TestParamInfo<FactoryCase> &info)
{
  return info.param.name;
}

// Both prefixes have to stay above the table: objects of one source file are initialised from top
// to bottom, and the rows are built from these strings.
const std::string kVideo96 = "m=video 0 RTP/AVP 96\r\n";
const std::string kAudio97 = "m=audio 0 RTP/AVP 97\r\n";

// The config values are bit fields. 1190 reads as object type 2, rate index 3 (48000) and 2
// channels; 1200 has rate index 4 (44100) and channel configuration 0, hence its refusal. 2B098800
// starts with object type 5, explicit SBR over a 24000 Hz core. For LATM the top bit is the
// version: 0 in 40002420, 1 in C0002420. Payload types 0, 14 and 32 are static and need no rtpmap,
// while 96 does.
const std::vector<FactoryCase> kFactoryCases = {
    {"H264Mode1", kVideo96 + "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n", true, CodecKind::H264, L""},
    {"H264WithoutFmtpIsMode0", kVideo96 + "a=rtpmap:96 h264/90000\r\n", true, CodecKind::H264, L""},
    {"H264Mode2IsRefused", kVideo96 + "a=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=2\r\n", false, CodecKind::H264,
     L"H264 packetization-mode 2 (interleaved) is not supported"},
    {"H264BrokenParameterSetsAreRefused", kVideo96 + "a=rtpmap:96 H264/90000\r\na=fmtp:96 sprop-parameter-sets=Z0I*,aM4=\r\n",
     false, CodecKind::H264, L"sprop-parameter-sets is not base64"},
    {"H265", kVideo96 + "a=rtpmap:96 H265/90000\r\n", true, CodecKind::H265, L""},
    {"H265WithDecodingOrderNumbersIsRefused", kVideo96 + "a=rtpmap:96 H265/90000\r\na=fmtp:96 sprop-max-don-diff=2\r\n", false,
     CodecKind::H265, L"sprop-max-don-diff"},
    {"AacHbr", kAudio97 + "a=rtpmap:97 mpeg4-generic/48000/2\r\na=fmtp:97 mode=AAC-hbr;config=1190;sizelength=13;indexlength=3\r\n",
     true, CodecKind::AacAdts, L""},
    {"AacWithExplicitSbr",
     kAudio97 + "a=rtpmap:97 mpeg4-generic/48000/2\r\na=fmtp:97 mode=AAC-hbr;config=2B098800;sizelength=13;indexlength=3\r\n", true,
     CodecKind::AacAdts, L""},
    {"CelpModeIsRefused", kAudio97 + "a=rtpmap:97 mpeg4-generic/8000\r\na=fmtp:97 mode=CELP-cbr;config=440E00;constantsize=20\r\n",
     false, CodecKind::AacAdts, L"mode CELP-cbr"},
    {"AacWithoutConfigIsRefused", kAudio97 + "a=rtpmap:97 mpeg4-generic/48000/2\r\na=fmtp:97 mode=AAC-hbr;sizelength=13\r\n", false,
     CodecKind::AacAdts, L"without config"},
    {"AacWithChannelConfigurationZeroIsRefused",
     kAudio97 + "a=rtpmap:97 mpeg4-generic/44100\r\na=fmtp:97 mode=AAC-hbr;config=1200;sizelength=13\r\n", false,
     CodecKind::AacAdts, L"channel configuration 0"},
    {"AacWithoutSizeLengthIsRefused", kAudio97 + "a=rtpmap:97 mpeg4-generic/44100/2\r\na=fmtp:97 mode=AAC-hbr;config=1210\r\n",
     false, CodecKind::AacAdts, L"without sizelength"},
    {"AacWithAHugeFieldWidthIsRefused",
     kAudio97 + "a=rtpmap:97 mpeg4-generic/44100/2\r\na=fmtp:97 mode=AAC-hbr;config=1210;sizelength=40\r\n", false,
     CodecKind::AacAdts, L"sizelength=40 is not usable"},
    {"Latm", kAudio97 + "a=rtpmap:97 MP4A-LATM/44100/2\r\na=fmtp:97 cpresent=0;config=40002420\r\n", true, CodecKind::AacLatm, L""},
    {"LatmWithConfigurationInBandIsRefused", kAudio97 + "a=rtpmap:97 MP4A-LATM/44100/2\r\na=fmtp:97 cpresent=1\r\n", false,
     CodecKind::AacLatm, L"cpresent=1"},
    {"LatmVersionOneIsRefused", kAudio97 + "a=rtpmap:97 MP4A-LATM/44100/2\r\na=fmtp:97 cpresent=0;config=C0002420\r\n", false,
     CodecKind::AacLatm, L"version 1"},
    {"StaticMpegAudio", "m=audio 0 RTP/AVP 14\r\n", true, CodecKind::MpegAudio, L""},
    {"StaticMpegVideo", "m=video 0 RTP/AVP 32\r\n", true, CodecKind::MpegVideo, L""},
    {"StaticPcmuIsRefusedByName", "m=audio 0 RTP/AVP 0\r\n", false, CodecKind::MpegAudio,
     L"no depacketizer for audio PCMU/8000"},
    {"DynamicTypeWithoutRtpmapIsRefused", kVideo96, false, CodecKind::H264, L"payload type 96 has no usable rtpmap"},
    {"UnknownEncodingIsRefusedByName", kVideo96 + "a=rtpmap:96 VP8/90000\r\n", false, CodecKind::H264,
     L"no depacketizer for video VP8/90000"},
};
} // namespace

class MpegVideoDepacketizerTest : public testing::TestWithParam<VideoCase>
{
};

TEST_P(MpegVideoDepacketizerTest, GivesPictures)
{
  std::wstring reason;
  const std::unique_ptr<CDepacketizer> depacketizer = FromMediaSection("m=video 0 RTP/AVP 32\r\n", reason);
  // An ASSERT, not an EXPECT, because the pointer is dereferenced below.
  ASSERT_NE(depacketizer, nullptr);
  const VideoCase &c = GetParam();
  // The qualification is needed: inside a test body plain Run would find the private member
  // testing::Test::Run first.
  const Result result = depacketizertest::Run(*depacketizer, c.packets);
  EXPECT_EQ(result.units, c.units);
  EXPECT_EQ(result.refused, c.refused);
  EXPECT_EQ(result.dropped, c.dropped);
}

INSTANTIATE_TEST_SUITE_P(Mpv, MpegVideoDepacketizerTest, testing::ValuesIn(kMpvCases), VideoCaseName);

class DepacketizerFactoryTest : public testing::TestWithParam<FactoryCase>
{
};

TEST_P(DepacketizerFactoryTest, ChoosesOrRefusesWithAReason)
{
  const FactoryCase &c = GetParam();
  std::wstring reason;
  const std::unique_ptr<CDepacketizer> depacketizer = FromMediaSection(c.media, reason);
  if (c.created)
  {
    ASSERT_NE(depacketizer, nullptr) << std::string(reason.begin(), reason.end());
    EXPECT_EQ(depacketizer->GetCodecKind(), c.kind);
    // The checks below belong to refusals only.
    return;
  }
  EXPECT_EQ(depacketizer, nullptr);
  // Only a part has to match, so the wording around it may change without breaking the row.
  EXPECT_NE(reason.find(c.reason), std::wstring::npos) << std::string(reason.begin(), reason.end());
}

INSTANTIATE_TEST_SUITE_P(Formats, DepacketizerFactoryTest, testing::ValuesIn(kFactoryCases), FactoryCaseName);

TEST(DepacketizerFormat, DecodesTheParameterTexts)
{
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(CDepacketizerFormat::DecodeBase64("Z0LADNkCjbAWoMDA1KAAAAMAIAAABlHihUk=", bytes));
  EXPECT_EQ(ToHex(bytes), "6742c00cd9028db016a0c0c0d4a0000003002000000651e28549");
  // The same vector is used again, so the exact comparison below also proves that a decode
  // replaces the earlier bytes. Eight characters with two of padding give four bytes.
  EXPECT_TRUE(CDepacketizerFormat::DecodeBase64("aMuMsg==", bytes));
  EXPECT_EQ(ToHex(bytes), "68cb8cb2");
  // Padding may stand only at the end.
  EXPECT_FALSE(CDepacketizerFormat::DecodeBase64("aMu=Msg", bytes));
  // One character carries six bits, too few for a byte.
  EXPECT_FALSE(CDepacketizerFormat::DecodeBase64("a", bytes));
  EXPECT_TRUE(CDepacketizerFormat::DecodeHex("40002420", bytes));
  EXPECT_EQ(ToHex(bytes), "40002420");
  // An odd number of digits leaves half a byte.
  EXPECT_FALSE(CDepacketizerFormat::DecodeHex("400", bytes));
  EXPECT_FALSE(CDepacketizerFormat::DecodeHex("4g", bytes));

  CDepacketizerFormat format;
  // Deliberately untidy: blanks around names and values, an empty entry between two semicolons and
  // a name without a value must all be accepted.
  ASSERT_TRUE(format.Set("audio", 97, "mpeg4-generic/44100/2", " Mode=AAC-hbr ; SizeLength=13;;flag"));
  EXPECT_EQ(format.GetEncodingName(), "MPEG4-GENERIC");
  EXPECT_EQ(format.GetChannels(), 2u);
  EXPECT_EQ(format.GetDescription(), "audio MPEG4-GENERIC/44100");
  ASSERT_NE(format.GetParameter("mode"), nullptr);
  // Parameter names match in either case, but the value keeps its own spelling.
  EXPECT_EQ(*format.GetParameter("MODE"), "AAC-hbr");
  unsigned value = 0;
  EXPECT_TRUE(format.GetNumber("sizelength", 0, value));
  EXPECT_EQ(value, 13u);
  // The parameter exists, but its text is no number, so the call has to fail and not fall back to
  // a default.
  EXPECT_FALSE(format.GetNumber("mode", 0, value));
  ASSERT_NE(format.GetParameter("flag"), nullptr);
  // A name without a value is present with empty text, which differs from the null pointer of an
  // absent one.
  EXPECT_EQ(*format.GetParameter("flag"), "");
}
