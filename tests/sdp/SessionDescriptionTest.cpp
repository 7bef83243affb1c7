// Whole descriptions: line-end normalisation, which session-level lines are kept, what fails the
// description, and descriptions captured from a real RTSP server.

#include "SdpTestHelpers.h"

#include "common/StringHelpers.h"

#include <gtest/gtest.h>

#include <climits>

using sdptest::Text;

namespace
{
// All rows of kLineEndCases must print this tree. The output of PrintTree is compared as one whole
// string, so a line that is lost, doubled or moved fails the test just as a wrong value does.
const wchar_t kBasicTree[] = L"v 0\n"
                             L"o - 1 1 IN IP4 10.0.0.1 1110\n"
                             L"s Test\n";

// There is no column for the expected result, because the tree must be kBasicTree whatever line
// ends the text uses.
struct LineEndCase
{
  const char *name;
  const wchar_t *text;
};

// Two LF or two CR in a row count as a single end here, so "v=0\n\no=..." gives the same tree as
// "v=0\no=...". The tolerance stops there: three LF and CRLF CRLF are rows of kRefusedCases. The
// last row passes because an unknown letter without a value is read as two characters, which here
// reach the end of the text. With an LF behind it, as in "v=0\nt=\n", the text is refused.
const LineEndCase kLineEndCases[] = {
  {"lf", L"v=0\no=- 1 1 IN IP4 10.0.0.1\ns=Test\n"},
  {"crlf", L"v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=Test\r\n"},
  {"lone_cr", L"v=0\ro=- 1 1 IN IP4 10.0.0.1\rs=Test\r"},
  {"lfcr", L"v=0\n\ro=- 1 1 IN IP4 10.0.0.1\n\rs=Test\n\r"},
  {"mixed", L"v=0\r\no=- 1 1 IN IP4 10.0.0.1\ns=Test\r"},
  {"last_line_unterminated", L"v=0\r\no=- 1 1 IN IP4 10.0.0.1\r\ns=Test"},
  {"blank_line_as_lf_lf_disappears", L"v=0\n\no=- 1 1 IN IP4 10.0.0.1\ns=Test\n\n"},
  {"blank_line_as_cr_cr_disappears", L"v=0\r\ro=- 1 1 IN IP4 10.0.0.1\rs=Test\r"},
  {"unknown_letter_empty_in_last_unterminated_line", L"v=0\no=- 1 1 IN IP4 10.0.0.1\ns=Test\nt="},
};

class LineEnds : public ::testing::TestWithParam<LineEndCase>
{
};

TEST_P(LineEnds, GiveTheSameTree)
{
  CSessionDescription description;
  ASSERT_TRUE(sdptest::Parse(description, GetParam().text));
  EXPECT_EQ(std::wstring(kBasicTree), sdptest::PrintTree(description));
  // A text without m= lines still has a media collection, an empty one, so its count can be read
  // directly.
  EXPECT_EQ(0u, description.GetMediaDescriptions()->Count());
}

// The empty prefix gives test names such as LineEnds.GiveTheSameTree/lf. googletest takes the last
// part from the row, so names must be unique within a table and hold just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(, LineEnds, ::testing::ValuesIn(kLineEndCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase
{
  const char *name;
  const wchar_t *text;
};

// One bad line fails the whole text, even when the lines before it were good. An empty value fails
// for different reasons: "s=" is refused because a session name needs a value, while "t=" is read
// as two characters and leaves its LF behind, so the next read starts on a line end instead of a
// letter. That is why "v=0\nt=\n" fails although "t=" as the very last characters passes in
// kLineEndCases.
const RefusedCase kRefusedCases[] = {
  {"blank_line_crlf_crlf", L"v=0\r\n\r\ns=Test\r\n"},
  {"ends_in_crlf_crlf", L"v=0\r\ns=Test\r\n\r\n"},
  {"three_lf", L"v=0\n\n\ns=Test\n"},
  {"starts_with_blank_line", L"\r\n\r\nv=0\r\n"},
  {"origin_five_fields", L"v=0\no=- 1 1 IN IP4\ns=Test\n"},
  {"empty_session_name", L"v=0\ns=\nt=0 0\n"},
  {"empty_session_name_at_end", L"v=0\ns="},
  {"unknown_letter_empty_value_mid_text", L"v=0\nt=\ns=Test\n"},
  {"unknown_letter_empty_value_then_final_lf", L"v=0\nt=\n"},
  {"leading_space", L"v=0\n s=Test\n"},
  {"byte_order_mark", L"\xFEFFv=0\ns=Test\n"},
  {"no_equals", L"v=0\nhello\n"},
  {"attribute_empty_name", L"v=0\na=:x\n"},
  {"attribute_empty_value", L"v=0\na=fmtp:\n"},
  {"session_connection_without_address", L"v=0\nc=IN IP4\n"},
  {"media_without_space_after_protocol", L"v=0\nm=video 0 RTP/AVP\n"},
  {"empty_line_then_equals_line", L"v=0\r\n\r\n=x\r\n"},
  {"only_two_characters", L"v="},
  {"empty", L""},
};

class RefusedDescription : public ::testing::TestWithParam<RefusedCase>
{
};

// Just the return value counts here. What a refused text leaves in the object is checked in
// ParseReplacesEarlierContent.
TEST_P(RefusedDescription, ParseFails)
{
  CSessionDescription description;
  EXPECT_FALSE(sdptest::Parse(description, GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(, RefusedDescription, ::testing::ValuesIn(kRefusedCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SessionLines, FirstOfEachWinsAndOthersAreDropped)
{
  // The repeated v, o, s, i and c lines differ in value, so the printed tree shows which of the
  // two was kept. The t, b, k and z lines are valid to read but have no place in the tree.
  const std::wstring text = L"v=0\n"
                            L"v=1\n"
                            L"o=- 1 1 IN IP4 a\n"
                            L"o=x 2 2 IN IP6 b\n"
                            L"s=First\n"
                            L"s=Second\n"
                            L"i=info one\n"
                            L"i=info two\n"
                            L"c=IN IP4 224.2.1.1/127/3\n"
                            L"c=IN IP4 10.0.0.9\n"
                            L"t=0 0\n"
                            L"b=AS:500\n"
                            L"k=clear:x\n"
                            L"z=0 0\n"
                            L"a=tool:x\n"
                            L"a=recvonly\n"
                            L"a=control:*\n";
  CSessionDescription description;
  ASSERT_TRUE(sdptest::Parse(description, text));
  // Attributes are exempt from the first-wins rule: all three stay, in text order. They also show
  // the three kinds of attribute: "tool:x" has a value, "recvonly" has none and prints (null), and
  // "control:*" prints its URL as well.
  EXPECT_EQ(std::wstring(L"v 0\n"
                         L"o - 1 1 IN IP4 a 1110\n"
                         L"s First\n"
                         L"i info one\n"
                         L"  c IN IP4 224.2.1.1/127/3 11\n"
                         L"  a au tool = x\n"
                         L"  a a_b recvonly = (null)\n"
                         L"  a a_control control = * url * *\n"),
            sdptest::PrintTree(description));
}

TEST(SessionLines, NoneIsRequired)
{
  CSessionDescription description;
  ASSERT_TRUE(sdptest::Parse(description, L"a=x\nm=video 0 RTP/AVP 33\n"));
  // A line that was absent gives a null pointer, so callers must test these getters before using
  // the result. The two collections below exist in any case.
  EXPECT_EQ(nullptr, description.GetProtocolVersion());
  EXPECT_EQ(nullptr, description.GetOrigin());
  EXPECT_EQ(nullptr, description.GetSessionName());
  EXPECT_EQ(1u, description.GetAttributes()->Count());
  EXPECT_EQ(1u, description.GetMediaDescriptions()->Count());
}

TEST(SessionDescriptionState, ParseReplacesEarlierContent)
{
  CSessionDescription description;
  ASSERT_TRUE(sdptest::Parse(description, L"v=0\ns=One\na=x\nm=video 0 RTP/AVP 33\n"));
  // The second text has no v= and no a= line, so a version or attribute surviving from the first
  // text would be noticed. The media count tells replacing from appending: 2 sections, not 1 + 2 =
  // 3.
  ASSERT_TRUE(sdptest::Parse(description, L"s=Two\nm=audio 0 RTP/AVP 0\nm=audio 0 RTP/AVP 8\n"));
  EXPECT_EQ(nullptr, description.GetProtocolVersion());
  EXPECT_EQ(std::wstring(L"Two"), Text(description.GetSessionName()->GetSessionName()));
  EXPECT_EQ(0u, description.GetAttributes()->Count());
  EXPECT_EQ(2u, description.GetMediaDescriptions()->Count());

  // A refused text clears the session-level lines at once; the collections are left to the owner,
  // which deletes a description whose parse failed.
  EXPECT_FALSE(description.Parse(nullptr, 10));
  EXPECT_EQ(nullptr, description.GetSessionName());
  EXPECT_NE(nullptr, description.GetMediaDescriptions());
  EXPECT_NE(nullptr, description.GetAttributes());
}

TEST(SessionDescriptionState, ReadsNoFurtherThanLengthOrTerminator)
{
  // The length stops the read inside the text...
  const std::wstring text = L"v=0\ns=Test\n:garbage";
  CSessionDescription description;
  // The first two lines take 4 + 7 = 11 characters and the colon stands at index 11, so a length
  // of 11 ends right before it. Reading on would meet ":garbage", which is no valid line, and fail
  // the parse.
  EXPECT_TRUE(description.Parse(text.c_str(), static_cast<unsigned>(text.find(L':'))));
  // ...and so does a terminator before the length.
  const wchar_t withNull[] = L"v=0\ns=Test\n\0garbage";
  // The array has 20 elements: 11 characters of text, the inner terminator, 7 of "garbage" and the
  // closing terminator. The length passed therefore reaches well past the inner terminator, which
  // has to end the read by itself.
  EXPECT_TRUE(description.Parse(withNull, static_cast<unsigned>(sizeof(withNull) / sizeof(wchar_t))));
  EXPECT_EQ(std::wstring(L"Test"), Text(description.GetSessionName()->GetSessionName()));
}

struct ExpectedMedia
{
  const wchar_t *mediaType;
  // The value as written in the a=control line, still relative to the content base.
  const wchar_t *controlUrl;
  // What CombineUrl must make of the row's contentBase and controlUrl.
  const wchar_t *requestUrl;
  unsigned payloadType;
  const wchar_t *encodingName;
  unsigned clockRate;
};

struct CapturedCase
{
  const char *name;
  const char *file;
  // Chooses the reader: true takes the body out of a stored RTSP response, false reads a file that
  // holds the bare description.
  bool isResponse;
  // Not part of the description. It is supplied here as the base for resolving the relative
  // control URLs.
  const wchar_t *contentBase;
  std::vector<ExpectedMedia> media;
};

const CapturedCase kCapturedCases[] = {
  {"gst_sdp", "gst.sdp", false, L"rtsp://127.0.0.1:28701/test/",
   {{L"video", L"stream=0", L"rtsp://127.0.0.1:28701/test/stream=0", 33, L"MP2T", 90000}}},
  {"gstudp_sdp", "gstudp.sdp", false, L"rtsp://127.0.0.1:28701/test/",
   {{L"video", L"stream=0", L"rtsp://127.0.0.1:28701/test/stream=0", 33, L"MP2T", 90000}}},
  {"gst_two_sdp", "gst-two.sdp", false, L"rtsp://127.0.0.1:28701/two/",
   {{L"video", L"stream=0", L"rtsp://127.0.0.1:28701/two/stream=0", 96, L"H264", 90000},
    {L"audio", L"stream=1", L"rtsp://127.0.0.1:28701/two/stream=1", 14, L"MPA", 90000}}},
  {"gst_describe_body", "gst-02-describe.rtsp", true, L"rtsp://127.0.0.1:28701/test/",
   {{L"video", L"stream=0", L"rtsp://127.0.0.1:28701/test/stream=0", 33, L"MP2T", 90000}}},
  {"gstudp_describe_body", "gstudp-02-describe.rtsp", true, L"rtsp://127.0.0.1:28701/test/",
   {{L"video", L"stream=0", L"rtsp://127.0.0.1:28701/test/stream=0", 33, L"MP2T", 90000}}},
  {"gst_two_describe_body", "gst-two-02-describe.rtsp", true, L"rtsp://127.0.0.1:28701/two/",
   {{L"video", L"stream=0", L"rtsp://127.0.0.1:28701/two/stream=0", 96, L"H264", 90000},
    {L"audio", L"stream=1", L"rtsp://127.0.0.1:28701/two/stream=1", 14, L"MPA", 90000}}},
};

class CapturedDescription : public ::testing::TestWithParam<CapturedCase>
{
};

TEST_P(CapturedDescription, ParsesAsTheServerMeantIt)
{
  const CapturedCase &row = GetParam();
  const std::wstring text = row.isResponse ? sdptest::ResponseBody(row.file) : sdptest::FixtureText(row.file);
  CSessionDescription description;
  ASSERT_TRUE(sdptest::Parse(description, text));

  ASSERT_NE(nullptr, description.GetProtocolVersion());
  EXPECT_EQ(0u, description.GetProtocolVersion()->GetVersion());
  ASSERT_NE(nullptr, description.GetOrigin());
  // The user name "-" is SDP's way of saying that the host has no notion of user names.
  EXPECT_TRUE(description.GetOrigin()->IsUserNameNotSpecified());
  EXPECT_TRUE(description.GetOrigin()->IsAddressTypeIPv4());
  EXPECT_EQ(std::wstring(L"127.0.0.1"), Text(description.GetOrigin()->GetAddress()));
  EXPECT_EQ(std::wstring(L"Session streamed with GStreamer"), Text(description.GetSessionName()->GetSessionName()));
  EXPECT_EQ(std::wstring(L"rtsp-server"), Text(description.GetSessionInformation()->GetSessionInformation()));

  // The session-level control is '*': the session's own URL.
  const CAttributeCollection *sessionAttributes = description.GetAttributes();
  const CAttribute *sessionControl = sessionAttributes->Find(L"control", &kMatchCase);
  ASSERT_NE(nullptr, sessionControl);
  // This must hold before the cast below, whose result is used at once: for an attribute of
  // another class dynamic_cast would give null.
  ASSERT_TRUE(sessionControl->IsTag(L"a_control"));
  EXPECT_TRUE(dynamic_cast<const CControlAttribute *>(sessionControl)->IsAsterisk());
  // The session-level attributes alone, with the control just found among them; those of the media
  // sections are kept in their own items.
  EXPECT_EQ(4u, sessionAttributes->Count());

  const CMediaDescriptionCollection *media = description.GetMediaDescriptions();
  // Has to be an ASSERT, because the loop runs to the parsed count and indexes row.media with it.
  // With more sections than expected it would read past the vector.
  ASSERT_EQ(row.media.size(), media->Count());
  for (unsigned i = 0; i < media->Count(); i++)
  {
    const ExpectedMedia &expected = row.media[i];
    const CMediaDescription *item = media->ItemAt(i);
    // Adds the section's index to failure messages, which otherwise would not tell video from
    // audio in the two-stream rows.
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(expected.mediaType), Text(item->GetMediaType()));
    EXPECT_EQ(std::wstring(L"RTP/AVP"), Text(item->GetTransportProtocol()));
    ASSERT_NE(nullptr, item->GetConnectionData());
    EXPECT_EQ(std::wstring(L"0.0.0.0"), Text(item->GetConnectionData()->GetConnectionAddress()));

    const CControlAttribute *control = sdptest::FirstControl(item);
    ASSERT_NE(nullptr, control);
    EXPECT_FALSE(control->IsAsterisk());
    EXPECT_EQ(Text(expected.controlUrl), Text(control->GetControlUrl()));
    // The parser keeps the control URL as sent, so a client has to combine it with the base before
    // it can address the stream.
    const CWideString requestUrl(CombineUrl(row.contentBase, control->GetControlUrl()));
    EXPECT_EQ(Text(expected.requestUrl), Text(requestUrl));

    ASSERT_EQ(1u, item->GetMediaFormats()->Count());
    const CMediaFormat *format = item->GetMediaFormats()->ItemAt(0);
    EXPECT_EQ(expected.payloadType, format->GetPayloadType());
    EXPECT_EQ(Text(expected.encodingName), Text(format->GetName()));
    EXPECT_EQ(expected.clockRate, format->GetClockRate());
    // UINT_MAX stands for a value that was not given, which keeps it apart from a real count such
    // as the 2 in "L16/44100/2".
    EXPECT_EQ(UINT_MAX, format->GetChannels()) << "no channel count in the rtpmap";
  }
}

INSTANTIATE_TEST_SUITE_P(, CapturedDescription, ::testing::ValuesIn(kCapturedCases),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
