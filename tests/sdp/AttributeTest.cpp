// The a= lines: which class takes a line, and what each kind reads from it.

#include "SdpTestHelpers.h"

#include "sdp/SessionTagFactory.h"

#include <gtest/gtest.h>

#include <climits>

using sdptest::Text;

namespace
{
// One row is one a= line with the result it must give. Two pointers double as class expectations:
// a non-null controlUrl demands a CControlAttribute, a non-null encodingName a CRtpMapAttribute.
struct AttributeCase
{
  const char *name;
  const wchar_t *line;
  // When false, the factory must report 0 characters consumed and the test ends there, so the
  // columns below are not read for such a row.
  bool accepted;
  // Names the kind the line was read as: a_control, a_rtpmap, a_b for a bare name without a colon,
  // or au for the rest.
  const wchar_t *tag;
  const wchar_t *attribute;
  // The text after the first colon, with later colons kept; null when the line has no colon.
  const wchar_t *value;
  // control attributes
  const wchar_t *controlUrl;
  // True when the value is exactly "*"; "*x" is an ordinary URL. Checked just for control rows.
  bool asterisk;
  // rtpmap attributes
  unsigned payloadType;
  const wchar_t *encodingName;
  unsigned clockRate;
  // Whatever follows the second slash, so "X/8000/2/3" gives "2/3"; null when there is no second
  // slash.
  const wchar_t *encodingParameters;
};

// An rtpmap line that cannot be split is still accepted: it falls back to au with its whole value
// kept. "96 H264/90000/" does so because the parameters after the second slash are empty, and a
// name of 65 letters because it is too long. A line is refused outright when the name is empty or
// when nothing follows the colon or the equals sign.
const AttributeCase kAttributeCases[] = {
  {"control_relative", L"a=control:trackID=1", true, L"a_control", L"control", L"trackID=1", L"trackID=1", false, 0,
   nullptr, 0, nullptr},
  {"control_absolute_splits_at_first_colon", L"a=control:rtsp://10.0.0.1/s/trackID=1", true, L"a_control",
   L"control", L"rtsp://10.0.0.1/s/trackID=1", L"rtsp://10.0.0.1/s/trackID=1", false, 0, nullptr, 0, nullptr},
  {"control_asterisk", L"a=control:*", true, L"a_control", L"control", L"*", L"*", true, 0, nullptr, 0, nullptr},
  {"control_star_inside_url", L"a=control:*x", true, L"a_control", L"control", L"*x", L"*x", false, 0, nullptr, 0,
   nullptr},
  {"control_without_colon_is_property", L"a=control", true, L"a_b", L"control", nullptr, nullptr, false, 0, nullptr,
   0, nullptr},
  {"control_name_case_sensitive", L"a=Control:x", true, L"au", L"Control", L"x", nullptr, false, 0, nullptr, 0,
   nullptr},
  {"property", L"a=recvonly", true, L"a_b", L"recvonly", nullptr, nullptr, false, 0, nullptr, 0, nullptr},
  {"plain_splits_at_first_colon", L"a=fmtp:96 profile-level-id=42", true, L"au", L"fmtp", L"96 profile-level-id=42",
   nullptr, false, 0, nullptr, 0, nullptr},
  {"plain_value_with_colons", L"a=ssrc:1 cname:u@h", true, L"au", L"ssrc", L"1 cname:u@h", nullptr, false, 0,
   nullptr, 0, nullptr},
  {"rtpmap_with_parameters", L"a=rtpmap:97 MPEG4-GENERIC/44100/2", true, L"a_rtpmap", L"rtpmap",
   L"97 MPEG4-GENERIC/44100/2", nullptr, false, 97, L"MPEG4-GENERIC", 44100, L"2"},
  {"rtpmap_without_parameters", L"a=rtpmap:96 H264/90000", true, L"a_rtpmap", L"rtpmap", L"96 H264/90000", nullptr,
   false, 96, L"H264", 90000, nullptr},
  {"rtpmap_parameters_keep_slashes", L"a=rtpmap:96 X/8000/2/3", true, L"a_rtpmap", L"rtpmap", L"96 X/8000/2/3",
   nullptr, false, 96, L"X", 8000, L"2/3"},
  {"rtpmap_without_clock_rate", L"a=rtpmap:96 H264", true, L"au", L"rtpmap", L"96 H264", nullptr, false, 0, nullptr,
   0, nullptr},
  {"rtpmap_empty_clock_rate", L"a=rtpmap:96 H264/", true, L"au", L"rtpmap", L"96 H264/", nullptr, false, 0, nullptr,
   0, nullptr},
  {"rtpmap_clock_rate_not_numeric", L"a=rtpmap:96 H264/x", true, L"au", L"rtpmap", L"96 H264/x", nullptr, false, 0,
   nullptr, 0, nullptr},
  {"rtpmap_empty_parameters", L"a=rtpmap:96 H264/90000/", true, L"au", L"rtpmap", L"96 H264/90000/", nullptr, false,
   0, nullptr, 0, nullptr},
  {"rtpmap_empty_name", L"a=rtpmap:96 /90000", true, L"au", L"rtpmap", L"96 /90000", nullptr, false, 0, nullptr, 0,
   nullptr},
  {"rtpmap_payload_not_numeric", L"a=rtpmap:x H264/90000", true, L"au", L"rtpmap", L"x H264/90000", nullptr, false,
   0, nullptr, 0, nullptr},
  {"rtpmap_payload_minus_one", L"a=rtpmap:-1 H264/90000", true, L"au", L"rtpmap", L"-1 H264/90000", nullptr, false,
   0, nullptr, 0, nullptr},
  {"rtpmap_leading_space", L"a=rtpmap: 96 H264/90000", true, L"au", L"rtpmap", L" 96 H264/90000", nullptr, false, 0,
   nullptr, 0, nullptr},
  {"rtpmap_nothing_after_space", L"a=rtpmap:96 ", true, L"au", L"rtpmap", L"96 ", nullptr, false, 0, nullptr, 0,
   nullptr},
  {"rtpmap_overlong_name", L"a=rtpmap:96 ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM/90000", true,
   L"au", L"rtpmap", L"96 ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLM/90000", nullptr, false, 0,
   nullptr, 0, nullptr},
  {"empty_name", L"a=:x", false, nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, 0, nullptr},
  {"empty_value_after_colon", L"a=fmtp:", false, nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, 0, nullptr},
  {"control_empty_value", L"a=control:", false, nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, 0, nullptr},
  {"no_value_at_all", L"a=", false, nullptr, nullptr, nullptr, nullptr, false, 0, nullptr, 0, nullptr},
};

class AttributeLine : public ::testing::TestWithParam<AttributeCase>
{
};

TEST_P(AttributeLine, FactoryPicksKindAndReadsIt)
{
  const AttributeCase &row = GetParam();
  const CSessionTagFactory factory;
  const unsigned length = static_cast<unsigned>(std::wcslen(row.line));
  unsigned consumed = 0;
  // The factory hands back a raw pointer that the test owns from here on.
  std::unique_ptr<CSessionTag> tag(factory.CreateSessionTag(row.line, length, &consumed));
  // An accepted line must be consumed to its last character, a refused one not at all.
  ASSERT_EQ(row.accepted ? length : 0u, consumed);
  if (!row.accepted)
    return;
  // A null tag casts to null, so the next assertion also catches a factory that consumed the line
  // but returned nothing.
  const CAttribute *attribute = dynamic_cast<const CAttribute *>(tag.get());
  ASSERT_NE(nullptr, attribute);
  EXPECT_EQ(Text(row.tag), Text(attribute->GetTag()));
  EXPECT_EQ(Text(row.attribute), Text(attribute->GetAttribute()));
  EXPECT_EQ(Text(row.value), Text(attribute->GetValue()));

  const CControlAttribute *control = dynamic_cast<const CControlAttribute *>(attribute);
  // Comparing two booleans fails in both directions: a control row read as another class, and
  // another row read as control.
  EXPECT_EQ(row.controlUrl != nullptr, control != nullptr);
  EXPECT_EQ(control != nullptr, attribute->IsTag(L"a_control"));
  if (control != nullptr)
  {
    EXPECT_EQ(Text(row.controlUrl), Text(control->GetControlUrl()));
    EXPECT_EQ(row.asterisk, control->IsAsterisk());
  }
  const CRtpMapAttribute *rtpMap = dynamic_cast<const CRtpMapAttribute *>(attribute);
  EXPECT_EQ(row.encodingName != nullptr, rtpMap != nullptr);
  if (rtpMap != nullptr)
  {
    EXPECT_EQ(row.payloadType, rtpMap->GetPayloadType());
    EXPECT_EQ(Text(row.encodingName), Text(rtpMap->GetEncodingName()));
    EXPECT_EQ(row.clockRate, rtpMap->GetClockRate());
    EXPECT_EQ(Text(row.encodingParameters), Text(rtpMap->GetEncodingParameters()));
  }
  EXPECT_EQ(attribute->IsTag(L"a_b"), dynamic_cast<const CBinaryAttribute *>(attribute) != nullptr);
}

// GoogleTest builds the test names from this string, so row names must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, AttributeLine, ::testing::ValuesIn(kAttributeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Each specialisation refuses on its own what it does not read, so the factory can try the next.
TEST(AttributeClasses, RefuseOtherKinds)
{
  CControlAttribute control;
  // The lengths are passed by hand and must equal the character count of each literal: 14 here.
  EXPECT_EQ(0u, control.Parse(L"a=range:npt=0-", 14));
  EXPECT_EQ(nullptr, control.GetAttribute()) << "a refused line leaves nothing behind";
  CRtpMapAttribute rtpMap;
  EXPECT_EQ(0u, rtpMap.Parse(L"a=control:x", 11));
  CBinaryAttribute property;
  EXPECT_EQ(0u, property.Parse(L"a=tool:x", 8));
  // This line has no colon either, so it is the letter s that gets it refused. The plain attribute
  // below is given a name and a value for the same reason.
  EXPECT_EQ(0u, property.Parse(L"s=x", 3));
  CAttribute plain;
  EXPECT_EQ(0u, plain.Parse(L"s=x:y", 5));
}

TEST(AttributeCollectionLookup, FindsFirstByName)
{
  const std::wstring text = L"v=0\na=control:*\na=tool:GStreamer\na=tool:second\n";
  CSessionDescription description;
  ASSERT_TRUE(sdptest::Parse(description, text));
  const CAttributeCollection *attributes = description.GetAttributes();
  // Index 0 is the control line, so the search has to pass over it and then stop at the first of
  // two tool lines.
  const CAttribute *tool = attributes->Find(L"tool", &kMatchCase);
  ASSERT_NE(nullptr, tool);
  EXPECT_EQ(std::wstring(L"GStreamer"), Text(tool->GetValue()));
  EXPECT_EQ(nullptr, attributes->Find(L"TOOL", &kMatchCase));
  EXPECT_NE(nullptr, attributes->Find(L"TOOL", &kIgnoreCase));
  // Attributes are not cloned through the collection: the call gives null even for an item it
  // holds.
  EXPECT_EQ(nullptr, attributes->CloneItem(attributes->ItemAt(0)));
}
} // namespace
