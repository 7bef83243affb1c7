/*
 * Pins down the text that a Transport request header writes and the fields that a response header
 * reads out of such text. Rows of three tables drive the parameterized tests: setters and a flag
 * word to text, text to flags and fields, and a written line parsed back. The flag word joins the
 * two sides: when writing it selects optional parameters such as channels and ports, when reading
 * it tells which ones were found. Single tests cover missing parts, cloning and the header name.
 * Each test builds its own headers, so none depends on another having run.
 */
#include "RtspTestHelpers.h"

#include "rtsp/RtspSetupRequest.h"
#include "rtsp/RtspTransportRequestHeader.h"
#include "rtsp/RtspTransportResponseHeader.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

using rtsptest::Text;

namespace
{
// The three shapes the session engine proposes.
struct RequestShapeCase
{
  const char *name;
  const wchar_t *lowerTransport;
  unsigned first; // first channel or client port
  // Chooses which pair of setters receives first and first + 1. It has to match the flags: bit
  // 0x0004 writes the channels and bit 0x0800 the client ports, and a pair that is flagged but not
  // set would be written as 0-0.
  bool channels;
  unsigned flags;
  const wchar_t *value;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const RequestShapeCase &row, std::ostream *out)
{
  *out << row.name;
}

// The flag words are sums of single bits. 0x0839 is 0x0800 for client ports, 0x0020 for TCP,
// 0x0010 for AVP, 0x0008 for RTP and 0x0001 for unicast; 0x0819 is the same without TCP.
const RequestShapeCase kRequestShapes[] = {
    {"interleaved_first_track", L"TCP", 0, true, 0x3C, L"RTP/AVP/TCP;interleaved=0-1"},
    {"interleaved_third_track", L"TCP", 4, true, 0x3C, L"RTP/AVP/TCP;interleaved=4-5"},
    {"udp", nullptr, 600, false, 0x819, L"RTP/AVP;unicast;client_port=600-601"},
    {"separate_tcp", L"TCP", 600, false, 0x839, L"RTP/AVP/TCP;unicast;client_port=600-601"},
};

class RtspTransportRequestShape : public ::testing::TestWithParam<RequestShapeCase>
{
};

TEST_P(RtspTransportRequestShape, WritesValueAndLine)
{
  const RequestShapeCase &c = GetParam();
  CRtspSetupRequest request;
  CRtspTransportRequestHeader *header = request.GetTransportRequestHeader();
  ASSERT_NE(nullptr, header);
  ASSERT_TRUE(header->SetTransportProtocol(L"RTP"));
  ASSERT_TRUE(header->SetProfile(L"AVP"));
  // The udp row passes null here. That must count as success and leave the value at "RTP/AVP" with
  // no third part.
  ASSERT_TRUE(header->SetLowerTransport(c.lowerTransport));
  if (c.channels)
  {
    header->SetMinInterleavedChannel(c.first);
    header->SetMaxInterleavedChannel(c.first + 1);
  }
  else
  {
    header->SetMinClientPort(c.first);
    header->SetMaxClientPort(c.first + 1);
  }
  header->SetFlags(c.flags);
  EXPECT_EQ(std::wstring(c.value), Text(header->GetValue()));
  // The full line is the name, the value and a CR LF, which is why the round trip test has to cut
  // two characters before parsing.
  EXPECT_EQ(L"Transport: " + std::wstring(c.value) + L"\r\n", Text(header->GetRequestHeader()));
}

INSTANTIATE_TEST_SUITE_P(, RtspTransportRequestShape, ::testing::ValuesIn(kRequestShapes),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtspTransportRequestHeader, WritesEveryFlaggedPartInFixedOrder)
{
  CRtspTransportRequestHeader header;
  header.SetTransportProtocol(L"RTP");
  header.SetProfile(L"AVP");
  header.SetLowerTransport(L"UDP");
  header.SetDestination(L"224.2.0.1");
  header.SetMinInterleavedChannel(2);
  header.SetMaxInterleavedChannel(3);
  header.SetTimeToLive(16);
  header.SetLayers(1);
  header.SetMinPort(3456);
  header.SetMaxPort(3457);
  header.SetMinClientPort(600);
  header.SetMaxClientPort(601);
  header.SetMinServerPort(700);
  header.SetMaxServerPort(701);
  // Written as eight upper-case hex digits with leading zeros, so 255 becomes 000000FF.
  header.SetSynchronizationSourceIdentifier(255);
  header.SetMode(L"PLAY");
  // Sets all fifteen bits from 0x0001 to 0x4000. Unicast and multicast then appear together, so
  // the writer does not settle contradictions; the caller has to choose sensible flags. The word
  // "append" comes from its flag alone, as no setter supplies it.
  header.SetFlags(0x7FFF);
  EXPECT_EQ(std::wstring(L"RTP/AVP/UDP;unicast;multicast;destination=224.2.0.1;interleaved=2-3;append;ttl=16;layers=1;"
                         L"port=3456-3457;client_port=600-601;server_port=700-701;ssrc=000000FF;mode=PLAY"),
            Text(header.GetValue()));
}

TEST(RtspTransportRequestHeader, ModeWrittenWhateverTheFlags)
{
  CRtspTransportRequestHeader header;
  header.SetTransportProtocol(L"RTP");
  header.SetProfile(L"AVP");
  header.SetMode(L"PLAY");
  // No flag has been set up to here. Protocol, profile and mode are written because their texts
  // are present.
  EXPECT_EQ(std::wstring(L"RTP/AVP;mode=PLAY"), Text(header.GetValue()));
  // Bit 0x2000 adds the identifier. The mode still appears although its own bit 0x4000 is clear.
  header.SetFlags(0x2000);
  header.SetSynchronizationSourceIdentifier(0x0A1B2C3D);
  EXPECT_EQ(std::wstring(L"RTP/AVP;ssrc=0A1B2C3D;mode=PLAY"), Text(header.GetValue()));
}

TEST(RtspTransportRequestHeader, NoValueWithoutProtocolOrProfile)
{
  CRtspTransportRequestHeader header;
  header.SetTransportProtocol(L"RTP");
  // The flags include the bits for AVP and TCP, yet there is still no value: the texts count here,
  // not the bits.
  header.SetFlags(0x3C);
  EXPECT_EQ(nullptr, header.GetValue());
  EXPECT_EQ(nullptr, header.GetRequestHeader());
  header.SetProfile(L"AVP");
  // The channels were never set, so the flagged parameter shows their initial 0-0. Bit 0x0020 is
  // set but there is no lower transport text, so no "/TCP" is written.
  EXPECT_EQ(std::wstring(L"RTP/AVP;interleaved=0-0"), Text(header.GetValue()));
  // Passing null removes the protocol again, and the value that could be formatted a moment ago
  // must no longer be returned.
  header.SetTransportProtocol(nullptr);
  EXPECT_EQ(nullptr, header.GetValue());
}

TEST(RtspTransportRequestHeader, CloneCopiesEveryField)
{
  CRtspTransportRequestHeader header;
  header.SetTransportProtocol(L"RTP");
  header.SetProfile(L"AVP");
  header.SetLowerTransport(L"TCP");
  header.SetDestination(L"d");
  header.SetMode(L"m");
  header.SetMinServerPort(9);
  header.SetSynchronizationSourceIdentifier(7);
  header.SetFlags(0x1000);
  std::unique_ptr<CHttpHeader> copy(header.Clone());
  // Clone returns the base type, so the cast also proves that the copy kept its real class.
  auto *transport = dynamic_cast<CRtspTransportRequestHeader *>(copy.get());
  ASSERT_NE(nullptr, transport);
  // Compares addresses, not text: the copy must own its strings, or destroying one header would
  // leave the other with a dangling pointer.
  EXPECT_NE(header.GetProfile(), transport->GetProfile());
  EXPECT_EQ(Text(header.GetValue()), Text(transport->GetValue()));
  EXPECT_EQ(std::wstring(L"d"), Text(transport->GetDestination()));
  EXPECT_EQ(std::wstring(L"m"), Text(transport->GetMode()));
  EXPECT_EQ(9u, transport->GetMinServerPort());
  // Checked directly because bit 0x2000 is clear, so the identifier does not show in the value
  // compared above.
  EXPECT_EQ(7u, transport->GetSynchronizationSourceIdentifier());
  EXPECT_EQ(0x1000u, transport->GetFlags());
}

// Response values: what is accepted with which fields, and what is refused.
struct TransportCase
{
  const char *name;
  const wchar_t *value;
  // For a refused value the test stops after this check, so the remaining columns of such a row
  // are never compared.
  bool accepted;
  // The exact set of bits, clear ones included. 0x003D is 0x0001 unicast, 0x0004 interleaved,
  // 0x0008 RTP, 0x0010 AVP and 0x0020 TCP. The last three need the exact upper-case words:
  // "rtp/avp/tcp;unicast" is accepted and its texts are kept, but only 0x0001 is set.
  unsigned flags;
  const wchar_t *protocol;
  const wchar_t *profile;
  // Takes everything between the second slash and the first semicolon, so "RTP/AVP/TCP/X" gives
  // "TCP/X", which sets neither the TCP nor the UDP bit. Null when there is no second slash.
  const wchar_t *lowerTransport;
  // Entries left out of a row are zero, so {0, 1} means channels 0 and 1 and nothing else. A
  // single number fills both ends of a range: interleaved=3 gives 3 and 3.
  unsigned numbers[10]; // channels, ports, client ports, server ports, ttl, layers
  // Accepted with exactly eight hex digits in either case. Seven, ten, or one digit that is not
  // hex refuse the whole value, not just this parameter.
  unsigned ssrc;
  const wchar_t *mode;
};

void PrintTo(const TransportCase &row, std::ostream *out)
{
  *out << row.name;
}

// Parameters are compared from the character right after a semicolon and only by their beginning:
// "unicastX" counts as unicast, " unicast" with a leading space does not. Commas separate nothing,
// so in "unicast,RTP/AVP/TCP" the rest is swallowed by the prefix match. Unknown and empty
// parameters are skipped. ttl=abc sets its bit and leaves 0, while ttl without an equals sign
// refuses the value. Also refused are a value without a semicolon and an empty part between the
// slashes.
const TransportCase kTransportCases[] = {
    {"tcp_interleaved",
     L"RTP/AVP/TCP;unicast;interleaved=0-1",
     true,
     0x003D,
     L"RTP",
     L"AVP",
     L"TCP",
     {0, 1, 0, 0, 0, 0, 0, 0, 0, 0},
     0,
     nullptr},
    {"udp_ports_ssrc",
     L"RTP/AVP;unicast;client_port=600-601;server_port=700-701;ssrc=0A1B2C3D",
     true,
     0x3819,
     L"RTP",
     L"AVP",
     nullptr,
     {0, 0, 0, 0, 600, 601, 700, 701, 0, 0},
     0x0A1B2C3D,
     nullptr},
    {"explicit_udp",
     L"RTP/AVP/UDP;unicast;client_port=600-601;server_port=700-701;ssrc=0A1B2C3D",
     true,
     0x3859,
     L"RTP",
     L"AVP",
     L"UDP",
     {0, 0, 0, 0, 600, 601, 700, 701, 0, 0},
     0x0A1B2C3D,
     nullptr},
    {"lower_case_ssrc", L"RTP/AVP;ssrc=0a1b2c3d", true, 0x2018, L"RTP", L"AVP", nullptr, {0}, 0x0A1B2C3D, nullptr},
    {"other_profile", L"RTP/SAVP/TCP;interleaved=0-1", true, 0x002C, L"RTP", L"SAVP", L"TCP", {0, 1}, 0, nullptr},
    {"lower_case_protocol_no_bit", L"rtp/avp/tcp;unicast", true, 0x0001, L"rtp", L"avp", L"tcp", {0}, 0, nullptr},
    {"single_channel", L"RTP/AVP/TCP;interleaved=3", true, 0x003C, L"RTP", L"AVP", L"TCP", {3, 3}, 0, nullptr},
    {"ttl_not_a_number", L"RTP/AVP;ttl=abc", true, 0x0118, L"RTP", L"AVP", nullptr, {0}, 0, nullptr},
    {"multicast_ttl_layers_port",
     L"RTP/AVP;multicast;ttl=127;layers=2;port=3456-3457",
     true,
     0x071A,
     L"RTP",
     L"AVP",
     nullptr,
     {0, 0, 3456, 3457, 0, 0, 0, 0, 127, 2},
     0,
     nullptr},
    {"mode_keeps_quotes", L"RTP/AVP;mode=\"PLAY\"", true, 0x4018, L"RTP", L"AVP", nullptr, {0}, 0, L"\"PLAY\""},
    {"append", L"RTP/AVP;append", true, 0x0098, L"RTP", L"AVP", nullptr, {0}, 0, nullptr},
    {"space_after_semicolon", L"RTP/AVP; unicast", true, 0x0018, L"RTP", L"AVP", nullptr, {0}, 0, nullptr},
    {"destination_not_stored", L"RTP/AVP;destination=x", true, 0x0018, L"RTP", L"AVP", nullptr, {0}, 0, nullptr},
    {"word_is_prefix", L"RTP/AVP;unicastX", true, 0x0019, L"RTP", L"AVP", nullptr, {0}, 0, nullptr},
    {"commas_not_separators",
     L"RTP/AVP;unicast,RTP/AVP/TCP;interleaved=0-1",
     true,
     0x001D,
     L"RTP",
     L"AVP",
     nullptr,
     {0, 1},
     0,
     nullptr},
    {"unknown_parameter_ignored",
     L"RTP/AVP;source=1.2.3.4;unicast",
     true,
     0x0019,
     L"RTP",
     L"AVP",
     nullptr,
     {0},
     0,
     nullptr},
    {"empty_parameters", L"RTP/AVP;;;unicast;", true, 0x0019, L"RTP", L"AVP", nullptr, {0}, 0, nullptr},
    {"third_slash_in_lower_transport",
     L"RTP/AVP/TCP/X;unicast",
     true,
     0x0019,
     L"RTP",
     L"AVP",
     L"TCP/X",
     {0},
     0,
     nullptr},

    {"no_parameters", L"RTP/AVP", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"starts_with_semicolon", L";unicast", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"no_slash", L"RTP;unicast", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"slash_after_semicolon_only", L"RTP;unicast/x", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"empty_protocol", L"/AVP;unicast", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"empty_profile", L"RTP//TCP;unicast", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"empty_profile_no_lower", L"RTP/;unicast", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"empty_lower_transport", L"RTP/AVP/;unicast", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"ttl_without_equals", L"RTP/AVP;ttl", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"interleaved_equals_first", L"RTP/AVP;interleaved", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"ssrc_too_short", L"RTP/AVP;ssrc=1234", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"ssrc_odd_digits", L"RTP/AVP;ssrc=0A1B2C3", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"ssrc_not_hex", L"RTP/AVP;ssrc=0A1B2C3G", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
    {"ssrc_too_long", L"RTP/AVP;ssrc=0A1B2C3D4E", false, 0, nullptr, nullptr, nullptr, {0}, 0, nullptr},
};

class RtspTransportResponseParse : public ::testing::TestWithParam<TransportCase>
{
};

TEST_P(RtspTransportResponseParse, ReadsFields)
{
  const TransportCase &c = GetParam();
  CRtspTransportResponseHeader header;
  const std::wstring line = L"Transport: " + std::wstring(c.value);
  ASSERT_EQ(c.accepted, header.Parse(line.c_str()));
  if (!c.accepted)
    return;
  EXPECT_EQ(std::wstring(L"Transport"), Text(header.GetResponseHeaderType()));
  // Walks through the fifteen bits one at a time, so a failure names the single bit that differs.
  for (unsigned bit = 1; bit <= 0x4000; bit <<= 1)
    EXPECT_EQ((c.flags & bit) != 0, header.IsSetFlags(bit)) << "bit 0x" << std::hex << bit;
  // Text turns null into "<null>", so an expected null compares equal to a null field and differs
  // from an empty string.
  EXPECT_EQ(Text(c.protocol), Text(header.GetTransportProtocol()));
  EXPECT_EQ(Text(c.profile), Text(header.GetProfile()));
  EXPECT_EQ(Text(c.lowerTransport), Text(header.GetLowerTransport()));
  // Holds for every accepted row, including the one that carries a destination: the parameter is
  // tolerated but its text is not kept.
  EXPECT_EQ(nullptr, header.GetDestination());
  // Must stay in the order of the numbers column, since the two arrays are compared by index.
  const unsigned numbers[10] = {header.GetMinInterleavedChannel(),
                                header.GetMaxInterleavedChannel(),
                                header.GetMinPort(),
                                header.GetMaxPort(),
                                header.GetMinClientPort(),
                                header.GetMaxClientPort(),
                                header.GetMinServerPort(),
                                header.GetMaxServerPort(),
                                header.GetTimeToLive(),
                                header.GetLayers()};
  for (unsigned i = 0; i < 10; i++)
    EXPECT_EQ(c.numbers[i], numbers[i]) << "number " << i;
  EXPECT_EQ(c.ssrc, header.GetSynchronizationSourceIdentifier());
  EXPECT_EQ(Text(c.mode), Text(header.GetMode()));
  // The named tests agree with the flag word.
  EXPECT_EQ(header.IsSetFlags(0x0001), header.IsUnicast());
  EXPECT_EQ(header.IsSetFlags(0x0004), header.IsInterleaved());
  EXPECT_EQ(header.IsSetFlags(0x0020), header.IsLowerTransportTcp());
  EXPECT_EQ(header.IsSetFlags(0x0040), header.IsLowerTransportUdp());
  EXPECT_EQ(header.IsSetFlags(0x0800), header.IsClientPort());
  EXPECT_EQ(header.IsSetFlags(0x1000), header.IsServerPort());
  EXPECT_EQ(header.IsSetFlags(0x2000), header.IsSynchronizationSourceIdentifier());
}

INSTANTIATE_TEST_SUITE_P(, RtspTransportResponseParse, ::testing::ValuesIn(kTransportCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtspTransportResponseHeader, NameMustBeTransport)
{
  CRtspTransportResponseHeader header;
  // The name is matched without regard to case. It must be followed directly by the colon, so the
  // variant with a space before it is refused below.
  EXPECT_TRUE(header.Parse(L"transport: RTP/AVP;unicast"));
  EXPECT_FALSE(header.Parse(L"Transport : RTP/AVP;unicast"));
  EXPECT_FALSE(header.Parse(L"Transports: RTP/AVP;unicast"));
  // The same object parsed a valid line first, so the null shows that a refused line also clears
  // what an earlier one had stored.
  EXPECT_EQ(nullptr, header.GetResponseHeaderType());
}

// What the request side writes, the response side reads back into the same fields.
struct RoundTripCase
{
  const char *name;
  const wchar_t *lowerTransport;
  unsigned flags;
};

void PrintTo(const RoundTripCase &row, std::ostream *out)
{
  *out << row.name;
}

// 0x3FFF sets both the TCP and the UDP bit while the text says UDP, which shows that the reader
// goes by the text. The other rows use flags that agree with their texts.
const RoundTripCase kRoundTrips[] = {
    {"interleaved", L"TCP", 0x003C},         {"udp", nullptr, 0x0819},       {"separate_tcp", L"TCP", 0x0839},
    {"udp_every_parameter", L"UDP", 0x3FFF}, {"multicast", nullptr, 0x0702},
};

class RtspTransportRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(RtspTransportRoundTrip, ResponseReadsWhatRequestWrites)
{
  CRtspTransportRequestHeader request;
  request.SetTransportProtocol(L"RTP");
  request.SetProfile(L"AVP");
  request.SetLowerTransport(GetParam().lowerTransport);
  // All fields are filled whatever the row's flags say. A parameter written without its flag would
  // therefore come back as an extra bit and fail the comparison below.
  request.SetDestination(L"224.2.0.1");
  request.SetMinInterleavedChannel(2);
  request.SetMaxInterleavedChannel(3);
  request.SetTimeToLive(16);
  request.SetLayers(4);
  request.SetMinPort(3456);
  request.SetMaxPort(3457);
  request.SetMinClientPort(600);
  request.SetMaxClientPort(601);
  request.SetMinServerPort(700);
  request.SetMaxServerPort(701);
  request.SetSynchronizationSourceIdentifier(0xDEADBEEF);
  request.SetMode(L"PLAY");
  request.SetFlags(GetParam().flags);
  const wchar_t *line = request.GetRequestHeader();
  ASSERT_NE(nullptr, line);
  std::wstring withoutLineEnd(line);
  // Removes the CR LF that ends a request line, since the parser is given the bare line. Left in
  // place, it would become part of the last parameter, the mode.
  withoutLineEnd.resize(withoutLineEnd.size() - 2);

  CRtspTransportResponseHeader response;
  ASSERT_TRUE(response.Parse(withoutLineEnd.c_str())) << withoutLineEnd.c_str();
  // The texts decide the bits 0x0008 to 0x0040, and the mode text sets 0x4000.
  unsigned expected = (GetParam().flags & ~0x0078u) | 0x0018 | 0x4000;
  // For the 0x3FFF row, clearing 0x0078 gives 0x3F87, adding RTP and AVP gives 0x3F9F, the mode
  // gives 0x7F9F and UDP gives 0x7FDF. For the plain udp row 0x0819 becomes 0x4819.
  if (GetParam().lowerTransport != nullptr)
    expected |= (std::wstring(GetParam().lowerTransport) == L"TCP") ? 0x0020 : 0x0040;
  for (unsigned bit = 1; bit <= 0x4000; bit <<= 1)
    EXPECT_EQ((expected & bit) != 0, response.IsSetFlags(bit)) << "bit 0x" << std::hex << bit;
  EXPECT_EQ(std::wstring(L"RTP"), Text(response.GetTransportProtocol()));
  EXPECT_EQ(std::wstring(L"AVP"), Text(response.GetProfile()));
  EXPECT_EQ(Text(request.GetLowerTransport()), Text(response.GetLowerTransport()));
  // The request had a destination, but the response side does not store one, so this field is the
  // exception to the round trip.
  EXPECT_EQ(nullptr, response.GetDestination());
  EXPECT_EQ(std::wstring(L"PLAY"), Text(response.GetMode()));
  // Values are compared only for parameters that were found. The bit loop above has already
  // checked which ones must be there, so a parameter that got lost is still reported.
  if (response.IsInterleaved())
  {
    EXPECT_EQ(2u, response.GetMinInterleavedChannel());
    EXPECT_EQ(3u, response.GetMaxInterleavedChannel());
  }
  if (response.IsTimeToLive())
  {
    EXPECT_EQ(16u, response.GetTimeToLive());
  }
  if (response.IsLayers())
  {
    EXPECT_EQ(4u, response.GetLayers());
  }
  if (response.IsPort())
  {
    EXPECT_EQ(3457u, response.GetMaxPort());
  }
  if (response.IsClientPort())
  {
    EXPECT_EQ(601u, response.GetMaxClientPort());
  }
  if (response.IsServerPort())
  {
    EXPECT_EQ(700u, response.GetMinServerPort());
  }
  if (response.IsSynchronizationSourceIdentifier())
  {
    // The top bit of this value is set, so a conversion through a signed 32-bit number that clips
    // at its maximum would show up here.
    EXPECT_EQ(0xDEADBEEFu, response.GetSynchronizationSourceIdentifier());
  }
}

INSTANTIATE_TEST_SUITE_P(, RtspTransportRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

// The writer can produce a value that the reader refuses: with no parameter there is no semicolon,
// and the reader requires one. The round trip rows avoid this because their mode text always adds
// a parameter.
TEST(RtspTransportHeader, ValueWithoutParametersDoesNotRoundTrip)
{
  CRtspTransportRequestHeader request;
  request.SetTransportProtocol(L"RTP");
  request.SetProfile(L"AVP");
  ASSERT_EQ(std::wstring(L"RTP/AVP"), Text(request.GetValue()));
  CRtspTransportResponseHeader response;
  EXPECT_FALSE(response.Parse(L"Transport: RTP/AVP"));
}
} // namespace
