// Media descriptions: the m= line's fields and format list, the lines of its section, and the
// completion of the media formats from the section's rtpmap attributes.

#include "SdpTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>

using sdptest::Text;

namespace
{
// What the getters report for a payload type, clock rate or channel count that was not read. A
// plain 0 would not do, since 0 is a real payload type, as in "m=text 0 RTP/AVP 0".
constexpr unsigned kNone = UINT_MAX;

struct MediaLineCase
{
  const char *name;
  const wchar_t *line;
  bool accepted;
  const wchar_t *mediaType;
  unsigned port;
  const wchar_t *protocol;
  // One entry per format object, in list order, with kNone for a format that is not a number.
  std::vector<unsigned> payloadTypes;
  unsigned flags; // bit 0 audio, 1 video, 2 application, 3 data, 4 control
};

// Each space after the protocol may open a format, and the number is read past leading spaces. In
// "96  97" the second format starts at the second space and still reads 97, then the third reads
// the same 97, giving 96, 97, 97. In "96   " two formats find no digits and give kNone. The space
// after the protocol is required even when no format follows, and a media type may have 32
// characters but not 33.
const MediaLineCase kMediaLineCases[] = {
  {"video_one_format", L"m=video 0 RTP/AVP 33", true, L"video", 0, L"RTP/AVP", {33}, 0x02},
  {"port_count_suffix_dropped", L"m=video 900/2 RTP/AVP 96", true, L"video", 900, L"RTP/AVP", {96}, 0x02},
  {"three_formats", L"m=audio 5000 RTP/AVP 96 97 98", true, L"audio", 5000, L"RTP/AVP", {96, 97, 98}, 0x01},
  {"space_after_protocol_no_formats", L"m=video 0 RTP/AVP ", true, L"video", 0, L"RTP/AVP", {}, 0x02},
  {"non_numeric_format", L"m=application 0 RTP/AVP abc", true, L"application", 0, L"RTP/AVP", {kNone}, 0x04},
  {"double_space_reads_next_number", L"m=data 0 RTP/AVP 96  97", true, L"data", 0, L"RTP/AVP", {96, 97, 97}, 0x08},
  {"trailing_spaces", L"m=control 0 RTP/AVP 96   ", true, L"control", 0, L"RTP/AVP", {96, kNone, kNone}, 0x10},
  {"port_not_numeric", L"m=video x RTP/AVP 96", true, L"video", 0, L"RTP/AVP", {96}, 0x02},
  {"unknown_media_type", L"m=text 0 RTP/AVP 0", true, L"text", 0, L"RTP/AVP", {0}, 0x00},
  {"media_type_case_sensitive", L"m=Video 0 RTP/AVP 0", true, L"Video", 0, L"RTP/AVP", {0}, 0x00},
  {"longest_media_type", L"m=abcdefghijklmnopqrstuvwxyzABCDEF 0 RTP/AVP 0", true,
   L"abcdefghijklmnopqrstuvwxyzABCDEF", 0, L"RTP/AVP", {0}, 0x00},
  {"no_space_after_protocol", L"m=video 0 RTP/AVP", false, nullptr, 0, nullptr, {}, 0},
  {"two_fields", L"m=video 0", false, nullptr, 0, nullptr, {}, 0},
  {"empty_media_type", L"m= 0 RTP/AVP 33", false, nullptr, 0, nullptr, {}, 0},
  {"empty_port", L"m=video  RTP/AVP 33", false, nullptr, 0, nullptr, {}, 0},
  {"empty_value", L"m=", false, nullptr, 0, nullptr, {}, 0},
  {"overlong_media_type", L"m=abcdefghijklmnopqrstuvwxyzABCDEFG 0 RTP/AVP 0", false, nullptr, 0, nullptr, {}, 0},
};

class MediaLine : public ::testing::TestWithParam<MediaLineCase>
{
};

TEST_P(MediaLine, SplitsFieldsAndFormatList)
{
  const MediaLineCase &row = GetParam();
  CMediaDescription media;
  const unsigned length = static_cast<unsigned>(std::wcslen(row.line));
  ASSERT_EQ(row.accepted ? length : 0u, media.Parse(row.line, length));
  if (!row.accepted)
  {
    // A refused line leaves the media type null, while the format collection still exists and is
    // empty.
    EXPECT_EQ(nullptr, media.GetMediaType());
    EXPECT_EQ(0u, media.GetMediaFormats()->Count());
    return;
  }
  EXPECT_TRUE(media.IsTag(L"m"));
  EXPECT_EQ(Text(row.mediaType), Text(media.GetMediaType()));
  EXPECT_EQ(row.port, media.GetPort());
  // The count in "900/2" is discarded, so one port is reported for that row too.
  EXPECT_EQ(1u, media.GetNumberOfPorts());
  EXPECT_EQ(Text(row.protocol), Text(media.GetTransportProtocol()));
  std::vector<unsigned> payloadTypes;
  for (unsigned i = 0; i < media.GetMediaFormats()->Count(); i++)
  {
    const CMediaFormat *format = media.GetMediaFormats()->ItemAt(i);
    payloadTypes.push_back(format->GetPayloadType());
    // Each format carries the media type of its m= line, whether or not its number could be read.
    EXPECT_EQ(Text(row.mediaType), Text(format->GetType()));
  }
  EXPECT_EQ(row.payloadTypes, payloadTypes);
  // Folding the five predicates into one mask checks the false ones as well: a video row needs
  // exactly 0x02, and "Video" needs 0 because the match is case sensitive.
  const unsigned flags = (media.IsAudio() ? 0x01 : 0) | (media.IsVideo() ? 0x02 : 0) |
                         (media.IsApplication() ? 0x04 : 0) | (media.IsData() ? 0x08 : 0) |
                         (media.IsControl() ? 0x10 : 0);
  EXPECT_EQ(row.flags, flags);
}

INSTANTIATE_TEST_SUITE_P(, MediaLine, ::testing::ValuesIn(kMediaLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct CompletionCase
{
  const char *name;
  // Needs exactly one format on its m= line, as the test asserts a count of 1 and then looks at
  // item 0.
  const wchar_t *section;
  const wchar_t *formatName;
  unsigned clockRate;
  // Filled from the rtpmap's encoding parameters for audio; the same map under m=video leaves it
  // kNone.
  unsigned channels;
};

// Payload type 8 mapped first to PCMA/8000/1 and then to X/16000/2 keeps PCMA, 8000 and 1. "8
// PCMA" has no clock rate, so it does not count as an rtpmap and the next line completes the
// format instead. A format "x" has no number and must not be paired with the map for 0.
const CompletionCase kCompletionCases[] = {
  {"audio_takes_channels", L"m=audio 0 RTP/AVP 97\na=rtpmap:97 MPEG4-GENERIC/44100/2\n", L"MPEG4-GENERIC", 44100, 2},
  {"video_leaves_channels", L"m=video 0 RTP/AVP 97\na=rtpmap:97 MPEG4-GENERIC/44100/2\n", L"MPEG4-GENERIC", 44100,
   kNone},
  {"audio_without_parameters", L"m=audio 0 RTP/AVP 14\na=rtpmap:14 MPA/90000\n", L"MPA", 90000, kNone},
  {"other_payload_type_ignored", L"m=video 0 RTP/AVP 33\na=rtpmap:96 H264/90000\n", nullptr, kNone, kNone},
  {"first_rtpmap_wins", L"m=audio 0 RTP/AVP 8\na=rtpmap:8 PCMA/8000/1\na=rtpmap:8 X/16000/2\n", L"PCMA", 8000, 1},
  {"malformed_rtpmap_skipped", L"m=audio 0 RTP/AVP 8\na=rtpmap:8 PCMA\na=rtpmap:8 PCMA/8000\n", L"PCMA", 8000, kNone},
  {"rtpmap_before_other_attributes", L"m=video 0 RTP/AVP 96\na=fmtp:96 x=1\na=rtpmap:96 H264/90000\n", L"H264",
   90000, kNone},
  {"non_numeric_format_matches_nothing", L"m=audio 0 RTP/AVP x\na=rtpmap:0 PCMU/8000\n", nullptr, kNone, kNone},
};

class FormatCompletion : public ::testing::TestWithParam<CompletionCase>
{
};

TEST_P(FormatCompletion, TakesFirstMatchingRtpMap)
{
  const CompletionCase &row = GetParam();
  CMediaDescription media;
  const unsigned length = static_cast<unsigned>(std::wcslen(row.section));
  ASSERT_EQ(length, media.Parse(row.section, length));
  ASSERT_EQ(1u, media.GetMediaFormats()->Count());
  const CMediaFormat *format = media.GetMediaFormats()->ItemAt(0);
  EXPECT_EQ(Text(row.formatName), Text(format->GetName()));
  EXPECT_EQ(row.clockRate, format->GetClockRate());
  EXPECT_EQ(row.channels, format->GetChannels());
  EXPECT_EQ(Text(media.GetMediaType()), Text(format->GetType()));
}

INSTANTIATE_TEST_SUITE_P(, FormatCompletion, ::testing::ValuesIn(kCompletionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FormatList, CompletesEveryFormatOfTheList)
{
  // The maps stand in another order than the formats and leave out 8, so matching must go by
  // payload type and not by position.
  const std::wstring section = L"m=audio 0 RTP/AVP 0 8 96\na=rtpmap:96 opus/48000/2\na=rtpmap:0 PCMU/8000\n";
  CMediaDescription media;
  ASSERT_EQ(section.size(), media.Parse(section.c_str(), static_cast<unsigned>(section.size())));
  const CMediaFormatCollection *formats = media.GetMediaFormats();
  ASSERT_EQ(3u, formats->Count());
  EXPECT_EQ(std::wstring(L"PCMU"), Text(formats->ItemAt(0)->GetName()));
  // Without a map the name stays null; the type does not depend on one.
  EXPECT_EQ(nullptr, formats->ItemAt(1)->GetName());
  EXPECT_EQ(std::wstring(L"audio"), Text(formats->ItemAt(1)->GetType()));
  EXPECT_EQ(std::wstring(L"opus"), Text(formats->ItemAt(2)->GetName()));
  EXPECT_EQ(2u, formats->ItemAt(2)->GetChannels());
}

// A section ends at the next m= line; what lies between belongs to it.
TEST(MediaSection, KeepsItsLinesUntilTheNextMediaLine)
{
  const std::wstring text = L"v=0\n"
                            L"a=tool:x\n"
                            L"m=video 0 RTP/AVP 96\n"
                            L"i=dropped inside a section\n"
                            L"c=IN IP4 10.0.0.1\n"
                            L"b=AS:500\n"
                            L"c=IN IP4 10.0.0.2\n"
                            L"a=control:trackID=1\n"
                            L"a=recvonly\n"
                            L"m=audio 0 RTP/AVP 0\n"
                            L"a=control:trackID=2\n";
  CSessionDescription description;
  ASSERT_TRUE(sdptest::Parse(description, text));
  // The i= line sits in the video section: it is consumed but must not surface as the session's
  // information, nor may the c= lines become the session's connection.
  EXPECT_EQ(nullptr, description.GetSessionInformation());
  EXPECT_EQ(nullptr, description.GetConnectionData());
  ASSERT_EQ(1u, description.GetAttributes()->Count());

  const CMediaDescriptionCollection *media = description.GetMediaDescriptions();
  ASSERT_EQ(2u, media->Count());
  const CMediaDescription *video = media->ItemAt(0);
  ASSERT_NE(nullptr, video->GetConnectionData());
  // The section has two c= lines and the first one is kept.
  EXPECT_EQ(std::wstring(L"10.0.0.1"), Text(video->GetConnectionData()->GetConnectionAddress()));
  ASSERT_EQ(2u, video->GetAttributes()->Count());
  EXPECT_EQ(std::wstring(L"trackID=1"), Text(sdptest::FirstControl(video)->GetControlUrl()));
  EXPECT_TRUE(video->GetAttributes()->ItemAt(1)->IsTag(L"a_b"));

  const CMediaDescription *audio = media->ItemAt(1);
  EXPECT_EQ(nullptr, audio->GetConnectionData());
  ASSERT_EQ(1u, audio->GetAttributes()->Count());
  EXPECT_EQ(std::wstring(L"trackID=2"), Text(sdptest::FirstControl(audio)->GetControlUrl()));
}

TEST(MediaSection, ParseConsumesExactlyItsSection)
{
  const std::wstring text = L"m=video 0 RTP/AVP 96\r\na=x\r\nm=audio 0 RTP/AVP 0\r\n";
  CMediaDescription media;
  // The expected value is 27: 22 characters for the media line with its CR LF and 5 for the
  // attribute line.
  EXPECT_EQ(text.find(L"m=audio"), media.Parse(text.c_str(), static_cast<unsigned>(text.size())));
  // A refused line ends the section without being consumed.
  const std::wstring refused = L"m=video 0 RTP/AVP 96\na=x\na=:bad\na=y\n";
  // Here 21 plus 4 characters are consumed, so parsing stops at 25 and the a=y after the refused
  // line is not reached.
  EXPECT_EQ(refused.find(L"a=:bad"), media.Parse(refused.c_str(), static_cast<unsigned>(refused.size())));
  EXPECT_EQ(1u, media.GetAttributes()->Count());
}

// The next section is recognised by its letter alone; a bad line further on must still fail the
// whole description.
struct LaterLineCase
{
  const char *name;
  const wchar_t *text;
};

// In the "mx" row the first section ends at the letter m, and the line then fails as a media line
// because the equals sign is missing. Other rows put the bad line in the second or third section,
// or leave a blank line inside one.
const LaterLineCase kLaterLineCases[] = {
  {"bad_attribute_in_second_section", L"v=0\nm=video 0 RTP/AVP 96\na=x\nm=audio 0 RTP/AVP 0\na=:x\n"},
  {"bad_second_media_line", L"v=0\nm=video 0 RTP/AVP 96\na=x\nm=audio 0 RTP/AVP\na=y\n"},
  {"media_letter_without_equals", L"v=0\nm=video 0 RTP/AVP 96\nmx\n"},
  {"empty_media_value", L"v=0\nm=video 0 RTP/AVP 96\nm=\na=y\n"},
  {"bad_line_in_third_section", L"v=0\nm=video 0 RTP/AVP 96\nm=audio 0 RTP/AVP 0\nm=data 0 x 1\nc=IN IP4\n"},
  {"blank_line_in_section", L"v=0\r\nm=video 0 RTP/AVP 96\r\n\r\na=y\r\n"},
};

class LaterLine : public ::testing::TestWithParam<LaterLineCase>
{
};

TEST_P(LaterLine, FailsTheDescription)
{
  CSessionDescription description;
  // A media description alone would just stop at the bad line and return a shorter length; at this
  // level it has to become a failure.
  EXPECT_FALSE(sdptest::Parse(description, GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(, LaterLine, ::testing::ValuesIn(kLaterLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MediaDescriptionState, ParseReplacesEarlierSection)
{
  CMediaDescription media;
  const std::wstring first = L"m=audio 0 RTP/AVP 0\nc=IN IP4 h\na=x\n";
  ASSERT_EQ(first.size(), media.Parse(first.c_str(), static_cast<unsigned>(first.size())));
  // Has no connection and no attributes, so anything left from the first section would show in the
  // checks below.
  const std::wstring second = L"m=video 5 TCP 1 2";
  ASSERT_EQ(second.size(), media.Parse(second.c_str(), static_cast<unsigned>(second.size())));
  EXPECT_FALSE(media.IsAudio());
  EXPECT_TRUE(media.IsVideo());
  EXPECT_EQ(nullptr, media.GetConnectionData());
  EXPECT_EQ(0u, media.GetAttributes()->Count());
  // Two formats, not three: the list is rebuilt and not appended to.
  EXPECT_EQ(2u, media.GetMediaFormats()->Count());
}
} // namespace
