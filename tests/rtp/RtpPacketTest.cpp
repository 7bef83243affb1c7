/*
 * Checks how octet buffers turn into packet objects, first with CRtpPacket alone, then with the
 * factory that chooses a class, and last with the MPEG video and audio classes. Rtp() builds a
 * buffer from named header fields plus the octets that follow the header, and Parse() reads it
 * back. The header and factory tests are table driven: one row holds the octets and the expected
 * outcome, and the row's name becomes the test name. Several tests parse twice into one object,
 * because a parse must drop what the earlier one left, also when it refuses the input.
 */
#include "rtp/BaseRtpPacketFactory.h"
#include "rtp/Mpeg1OrMpeg2VideoRtpPacket.h"
#include "rtp/Mpeg2TransportStreamRtpPacket.h"
#include "rtp/MpegAudioRtpPacket.h"
#include "rtp/RtpPacket.h"

#include "PacketBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

using namespace rtptest;

namespace
{
// Flattens the collection into plain numbers, so that one comparison covers count, order and
// values. The collection must exist even for a packet without CSRC entries, since it is used
// without a null check.
std::vector<unsigned> CsrcValues(const CRtpPacket &packet)
{
  std::vector<unsigned> values;
  const CContributeSourceIdentifierCollection *list = packet.GetContributeSourceIdentifiers();
  for (unsigned i = 0; i < list->Count(); i++)
    values.push_back(list->ItemAt(i)->GetIdentifier());
  return values;
}

// A null payload comes back as an empty vector, so callers that care about the pointer itself have
// to check it separately.
Bytes Payload(const CRtpPacket &packet)
{
  if (packet.GetPayload() == nullptr)
    return {};
  return Bytes(packet.GetPayload(), packet.GetPayload() + packet.GetPayloadSize());
}

// A packet with every optional part present, parsed before each case so that a parse that does
// not start from a cleared object shows.
const Bytes kLoadedPacket =
  Rtp({.padding = true, .extension = true, .marker = true, .payloadType = 96, .csrc = {7, 8, 9}},
      Concat({{0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4}, Filled(9, 0x55), {0x00, 0x00, 0x03}}));
} // namespace

// ---- RTP header fields ----

struct RtpHeaderCase
{
  // Used as the gtest case name, so it has to be unique in the table and hold only letters, digits
  // and underscores.
  const char *name;
  Bytes octets;
  // When false, the test stops after the checks for a cleared packet and the expectations below
  // are not read.
  bool accepted;
  unsigned payloadType = 0;
  std::vector<unsigned> csrc = {};
  // Unset and 0 mean different things: 0 is an extension header that is present with a length of
  // zero words, as in extension_empty_then_payload.
  unsigned extensionSize = RTP_VALUE_NOT_SET; // all bits set without extension
  Bytes extension = {};
  Bytes payload = {};
  // Includes the count octet itself: ten octets ending in 0, 0, 3 give 7 payload octets and a
  // padding size of 3.
  unsigned paddingSize = 0;
  bool marker = false;
};

// Many rows come in pairs on either side of a limit. Two CSRC entries need 12 + 2 * 4 = 20 octets,
// so 16 are refused and 20 accepted. An extension length of 0x0001 is one 32-bit word, so 3 data
// octets are refused and 4 accepted. Padding may use up the rest of the packet (4 of 4 octets) but
// not reach past it (11 of 10).
const RtpHeaderCase kRtpHeaderCases[] = {
  {"fixed_header_only", Rtp({}), true, 33, {}, RTP_VALUE_NOT_SET, {}, {}, 0, false},
  {"payload_and_marker", Rtp({.marker = true, .payloadType = 96}, {1, 2, 3}), true, 96, {}, RTP_VALUE_NOT_SET, {}, {1, 2, 3}, 0, true},
  {"eleven_octets", Prefix(Rtp({}), 11), false},
  {"version_one", Rtp({.version = 1}, {1, 2}), false},
  {"version_three", Rtp({.version = 3}, {1, 2}), false},
  {"two_csrc_in_16_octets", Rtp({.csrcCount = 2}, {0, 0, 0, 1}), false},
  {"two_csrc_in_20_octets", Rtp({.csrc = {0x11111111, 0xFFFFFFFE}}), true, 33, {0x11111111, 0xFFFFFFFE}, RTP_VALUE_NOT_SET, {}, {}, 0, false},
  {"fifteen_csrc_then_payload", Rtp({.csrc = std::vector<unsigned>(15, 0xC5C5C5C5)}, {9}), true, 33, std::vector<unsigned>(15, 0xC5C5C5C5), RTP_VALUE_NOT_SET, {}, {9}, 0, false},
  {"extension_header_cut", Rtp({.extension = true}, {0xBE, 0xDE, 0x00}), false},
  {"extension_data_cut", Rtp({.extension = true}, {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3}), false},
  {"extension_exact", Rtp({.extension = true}, {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4}), true, 33, {}, 4, {1, 2, 3, 4}, {}, 0, false},
  {"extension_empty_then_payload", Rtp({.extension = true}, {0x10, 0x00, 0x00, 0x00, 7, 7}), true, 33, {}, 0, {}, {7, 7}, 0, false},
  {"extension_after_csrc", Rtp({.extension = true, .csrc = {5}}, {0, 1, 0, 1, 0xA, 0xB, 0xC, 0xD, 0xEE}), true, 33, {5}, 4, {0xA, 0xB, 0xC, 0xD}, {0xEE}, 0, false},
  {"padding_three", Rtp({.padding = true}, {1, 2, 3, 4, 5, 6, 7, 0, 0, 3}), true, 33, {}, RTP_VALUE_NOT_SET, {}, {1, 2, 3, 4, 5, 6, 7}, 3, false},
  {"padding_whole_rest", Rtp({.padding = true}, {0, 0, 0, 4}), true, 33, {}, RTP_VALUE_NOT_SET, {}, {}, 4, false},
  {"padding_past_rest", Rtp({.padding = true}, {1, 2, 3, 4, 5, 6, 7, 0, 0, 11}), false},
  {"padding_flag_without_rest", Rtp({.padding = true}), true, 33, {}, RTP_VALUE_NOT_SET, {}, {}, 0, false},
  // The count octet is itself padding: a count of 0 is no valid packet.
  {"padding_count_zero", Rtp({.padding = true}, {1, 2, 3, 0}), false},
  {"padding_count_one", Rtp({.padding = true}, {1, 2, 3, 1}), true, 33, {}, RTP_VALUE_NOT_SET, {}, {1, 2, 3}, 1, false},
};

class RtpHeader : public ::testing::TestWithParam<RtpHeaderCase>
{
};

// Parses twice into the same object: first the loaded packet, then the row. The expectations
// therefore cover the values read and also the removal of the old ones.
TEST_P(RtpHeader, ReadsFieldsOrRefuses)
{
  const RtpHeaderCase &row = GetParam();
  CRtpPacket packet;
  // Leaves three CSRC entries, 4 extension octets, 9 payload octets, 3 padding octets and the
  // marker behind. A row that expects none of these fails if the next parse keeps them.
  ASSERT_TRUE(packet.Parse(kLoadedPacket.data(), static_cast<unsigned>(kLoadedPacket.size())));
  const Bytes octets = row.octets; // exactly sized, so an over-read shows under the sanitizer

  ASSERT_EQ(row.accepted, packet.Parse(octets.data(), static_cast<unsigned>(octets.size())));
  if (!row.accepted)
  {
    // A refused parse must not leave the loaded packet readable: numbers go back to the unset
    // value, pointers to null, and the CSRC collection stays usable but empty.
    EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetSize());
    EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetPayloadType());
    EXPECT_EQ(0u, packet.GetContributeSourceIdentifiers()->Count());
    EXPECT_EQ(nullptr, packet.GetPayload());
    EXPECT_EQ(nullptr, packet.GetExtensionData());
    return;
  }
  EXPECT_EQ(2u, packet.GetVersion());
  EXPECT_EQ(BASE_RTP_PACKET_TYPE_RTP, packet.GetBaseType());
  EXPECT_EQ(octets.size(), packet.GetSize());
  EXPECT_EQ(row.payloadType, packet.GetPayloadType());
  // Sequence number, timestamp and SSRC are what Rtp() writes when a row does not name them, and
  // no row here does. Their octets differ from each other, so a wrong byte order or offset shows.
  EXPECT_EQ(0x1234u, packet.GetSequenceNumber());
  EXPECT_EQ(0x89ABCDEFu, packet.GetTimestamp());
  EXPECT_EQ(0x01020304u, packet.GetSynchronizationSourceIdentifier());
  EXPECT_EQ(row.csrc, CsrcValues(packet));
  // The expected size doubles as the expected flag, so a row needs no separate field for the
  // extension bit.
  EXPECT_EQ(row.extensionSize != RTP_VALUE_NOT_SET, packet.IsExtension());
  EXPECT_EQ(row.extensionSize, packet.GetExtensionSize());
  if (row.extension.empty())
  {
    // Holds both without an extension and with one of zero length: no data means a null pointer,
    // even though IsExtension() is true in the second case.
    EXPECT_EQ(nullptr, packet.GetExtensionData());
  }
  else
  {
    EXPECT_EQ(row.extension, Bytes(packet.GetExtensionData(), packet.GetExtensionData() + packet.GetExtensionSize()));
  }
  EXPECT_EQ(row.payload, Payload(packet));
  // Payload() hides the difference between null and empty. Here an empty payload has to be a null
  // pointer, not one to the end of the buffer.
  EXPECT_EQ(row.payload.empty(), packet.GetPayload() == nullptr);
  EXPECT_EQ(row.paddingSize, packet.GetPaddingSize());
  EXPECT_EQ(row.marker, packet.IsMarker());
}

// With the empty prefix the tests are called RtpHeader.ReadsFieldsOrRefuses/padding_three and so
// on, which is the form a test filter needs.
INSTANTIATE_TEST_SUITE_P(, RtpHeader, ::testing::ValuesIn(kRtpHeaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtpPacketParse, ExtensionProfileIsKept)
{
  // The length word is zero, so the packet ends right after the extension header and is still
  // complete.
  const Bytes octets = Rtp({.extension = true}, {0xBE, 0xDE, 0x00, 0x00});
  CRtpPacket packet;
  ASSERT_TRUE(packet.Parse(octets.data(), static_cast<unsigned>(octets.size())));
  EXPECT_EQ(0xBEDEu, packet.GetExtensionProfile());
}

TEST(RtpPacketParse, NullOrShortInputIsRefused)
{
  CRtpPacket packet;
  // The size alone would be enough for a header, so only the null pointer can cause this refusal.
  EXPECT_FALSE(packet.Parse(nullptr, 100));
  const Bytes octets = Rtp({});
  EXPECT_FALSE(packet.Parse(octets.data(), 0));
  // The base class is also parsed directly, because it has to refuse null and empty input on its
  // own.
  CBaseRtpPacket base;
  EXPECT_FALSE(base.Parse(octets.data(), 0));
  EXPECT_FALSE(base.Parse(nullptr, 1));
}

// ---- The class the factory picks ----

enum class RtpClass
{
  // Result for a null packet, and also for an object whose class is not one of the four below.
  None,
  Plain,
  TransportStream,
  Video,
  Audio,
};

// Compares exact dynamic types. A dynamic_cast would also accept a subclass and could not tell a
// plain packet from a specialised one.
RtpClass ClassOf(const CBaseRtpPacket *packet)
{
  // Has to come before typeid, which throws std::bad_typeid when given a dereferenced null
  // pointer.
  if (packet == nullptr)
    return RtpClass::None;
  const std::type_info &type = typeid(*packet);
  if (type == typeid(CMpeg2TransportStreamRtpPacket))
    return RtpClass::TransportStream;
  if (type == typeid(CMpeg1OrMpeg2VideoRtpPacket))
    return RtpClass::Video;
  if (type == typeid(CMpegAudioRtpPacket))
    return RtpClass::Audio;
  if (type == typeid(CRtpPacket))
    return RtpClass::Plain;
  return RtpClass::None;
}

struct FactoryCase
{
  const char *name;
  Bytes octets;
  RtpClass expected;
};

// The marker is the top bit of the second octet, so type 33 with marker reads as 128 + 33 = 161,
// which is outside the RTCP range and still a transport stream. Types 32 and 14 need four octets
// for their MPEG header; with three the factory falls back to the plain class instead of refusing
// the packet.
const FactoryCase kFactoryCases[] = {
  {"transport_stream_33", Rtp({.payloadType = 33}, Filled(188, 0x47)), RtpClass::TransportStream},
  {"dynamic_96", Rtp({.payloadType = 96}, {1, 2, 3, 4}), RtpClass::Plain},
  {"video_32", Rtp({.payloadType = 32}, {0, 0, 0, 0, 1}), RtpClass::Video},
  {"video_32_three_octets", Rtp({.payloadType = 32}, {1, 2, 3}), RtpClass::Plain},
  {"audio_14", Rtp({.payloadType = 14}, {0, 0, 0, 0, 0xFF, 0xFD}), RtpClass::Audio},
  {"audio_14_three_octets", Rtp({.payloadType = 14}, {0, 0, 0}), RtpClass::Plain},
  {"marker_with_33", Rtp({.marker = true, .payloadType = 33}), RtpClass::TransportStream},
  // Second octet 200 (marker, type 72) with a sequence number that reads as a fitting RTCP length:
  // the octet is in the RTCP range (RTP keeps out of it), the sender report refuses the short body,
  // and the octets are refused rather than read as RTP.
  {"marker_72_looks_like_sender_report", Rtp({.marker = true, .payloadType = 72, .sequenceNumber = 2}, {1, 2, 3, 4}), RtpClass::None},
  // Marker with type 95 is 223, still RTCP's; type 96 with marker is 224 and RTP again.
  {"marker_95_in_rtcp_range", Rtp({.marker = true, .payloadType = 95}, {1, 2, 3, 4}), RtpClass::None},
  {"marker_96_is_rtp", Rtp({.marker = true, .payloadType = 96}, {1, 2, 3, 4}), RtpClass::Plain},
  {"version_one", Rtp({.version = 1, .payloadType = 33}, {1}), RtpClass::None},
  {"one_octet", {0x80}, RtpClass::None},
};

class RtpFactory : public ::testing::TestWithParam<FactoryCase>
{
};

TEST_P(RtpFactory, PicksClassByPayloadType)
{
  const FactoryCase &row = GetParam();
  const Bytes octets = row.octets;
  CBaseRtpPacketFactory factory;
  // Starts at a value that no row expects, so a factory that leaves the output untouched is
  // noticed.
  unsigned consumed = 12345;
  // The factory hands over ownership of the packet, so the result goes straight into a unique_ptr.
  std::unique_ptr<CBaseRtpPacket> packet(
    factory.CreateBaseRtpPacket(octets.data(), static_cast<unsigned>(octets.size()), &consumed));
  EXPECT_EQ(row.expected, ClassOf(packet.get()));
  // Either the whole buffer is consumed or, without a packet, nothing is.
  EXPECT_EQ(packet == nullptr ? 0u : octets.size(), consumed);
}

INSTANTIATE_TEST_SUITE_P(, RtpFactory, ::testing::ValuesIn(kFactoryCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtpPacketFactory, RefusesMissingArguments)
{
  const Bytes octets = Rtp({});
  CBaseRtpPacketFactory factory;
  unsigned consumed = 7;
  EXPECT_EQ(nullptr, factory.CreateBaseRtpPacket(nullptr, 12, &consumed));
  EXPECT_EQ(0u, consumed);
  // Set again so that the zero checked next must come from the second call and not from the first.
  consumed = 7;
  EXPECT_EQ(nullptr, factory.CreateBaseRtpPacket(octets.data(), 0, &consumed));
  EXPECT_EQ(0u, consumed);
  // The packet itself is acceptable here; the missing output pointer alone makes the factory
  // refuse.
  EXPECT_EQ(nullptr, factory.CreateBaseRtpPacket(octets.data(), 12, nullptr));
}

// ---- MPEG payload headers ----

TEST(MpegVideoRtpPacket, ReadsVideoSpecificHeader)
{
  // The first two octets, 0x04 0x05, hold the MPEG-2 bit (0x04 of the first octet) and a ten-bit
  // temporal reference of 5, whose upper two bits are the lowest bits of the first octet.
  const Bytes octets = Rtp({.payloadType = 32}, {0x04, 0x05, 0x1A, 0xB6, 0xA0, 0xA1});
  CMpeg1OrMpeg2VideoRtpPacket packet;
  ASSERT_TRUE(packet.Parse(octets.data(), static_cast<unsigned>(octets.size())));
  EXPECT_TRUE(packet.IsMpeg2SpecificHeaderExtension());
  EXPECT_EQ(5u, packet.GetTemporalReference());
  EXPECT_FALSE(packet.IsActiveN());
  EXPECT_FALSE(packet.IsNewPictureHeader());
  // 0x1A: bit 13 (S) clear, bits 12 (B) and 11 (E) set, picture type 2.
  EXPECT_FALSE(packet.IsSequenceHeaderPresent());
  EXPECT_TRUE(packet.IsBeginningOfSlice());
  EXPECT_TRUE(packet.IsEndOfSlice());
  EXPECT_EQ(2u, packet.GetPictureType());
  // 0xB6 is 1 011 0 110 in binary: backward flag set, backward code 3, forward flag clear, forward
  // code 6.
  EXPECT_TRUE(packet.IsFullPelBackwardVector());
  EXPECT_EQ(3u, packet.GetBackwardFCode());
  EXPECT_FALSE(packet.IsFullPelForwardVector());
  EXPECT_EQ(6u, packet.GetForwardFCode());
  // Six octets follow the RTP header and four of them are the video header, so the payload has to
  // start at 0xA0.
  ASSERT_EQ(2u, packet.GetPayloadSize());
  EXPECT_EQ(0xA0, packet.GetPayload()[0]);
  EXPECT_EQ(0xA1, packet.GetPayload()[1]);
}

TEST(MpegVideoRtpPacket, OtherBitsAndNoVectorsForPictureTypeZero)
{
  // MBZ bits set (ignored), TR all ones, AN, N and S set, picture type 0, vector byte all ones.
  const Bytes octets = Rtp({.payloadType = 32}, {0xFB, 0xFF, 0xE0, 0xFF});
  CMpeg1OrMpeg2VideoRtpPacket packet;
  ASSERT_TRUE(packet.Parse(octets.data(), static_cast<unsigned>(octets.size())));
  // 0xFB is 11111 0 11 in binary: five ignored bits, the MPEG-2 bit clear, and the upper two bits
  // of the temporal reference, which with 0xFF gives 0x3FF.
  EXPECT_FALSE(packet.IsMpeg2SpecificHeaderExtension());
  EXPECT_EQ(0x3FFu, packet.GetTemporalReference());
  EXPECT_TRUE(packet.IsActiveN());
  EXPECT_TRUE(packet.IsNewPictureHeader());
  EXPECT_TRUE(packet.IsSequenceHeaderPresent());
  EXPECT_FALSE(packet.IsBeginningOfSlice());
  EXPECT_FALSE(packet.IsEndOfSlice());
  EXPECT_EQ(0u, packet.GetPictureType());
  // Read blindly, the vector octet 0xFF would give two set flags and two codes of 7. Picture type
  // 0 has no vectors, so the flags stay false and the codes unset.
  EXPECT_FALSE(packet.IsFullPelBackwardVector());
  EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetBackwardFCode());
  EXPECT_FALSE(packet.IsFullPelForwardVector());
  EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetForwardFCode());
  EXPECT_EQ(0u, packet.GetPayloadSize());
  // Flags of the RTP header stay apart from the video header's.
  EXPECT_FALSE(packet.IsMarker());
  EXPECT_FALSE(packet.IsExtension());
}

TEST(MpegVideoRtpPacket, RefusalClearsOwnFields)
{
  const Bytes video = Rtp({.payloadType = 32}, {0x04, 0x05, 0x1A, 0xB6});
  // Well formed as RTP, but its payload type is not 32, so the refusal comes from the video class
  // and not from the header checks.
  const Bytes other = Rtp({.payloadType = 33}, {1, 2, 3, 4});
  CMpeg1OrMpeg2VideoRtpPacket packet;
  ASSERT_TRUE(packet.Parse(video.data(), static_cast<unsigned>(video.size())));
  EXPECT_FALSE(packet.Parse(other.data(), static_cast<unsigned>(other.size())));
  // The first parse left temporal reference 5, picture type 2 and the end-of-slice bit behind, so
  // leftovers would show here.
  EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetTemporalReference());
  EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetPictureType());
  EXPECT_FALSE(packet.IsEndOfSlice());
  EXPECT_EQ(nullptr, packet.GetPayload());
  EXPECT_EQ(0u, packet.GetPayloadSize());
}

TEST(MpegAudioRtpPacket, SkipsAudioSpecificHeader)
{
  const Bytes octets = Rtp({.payloadType = 14}, {0x00, 0x00, 0x01, 0x20, 0xFF, 0xFD, 0x90});
  CMpegAudioRtpPacket packet;
  ASSERT_TRUE(packet.Parse(octets.data(), static_cast<unsigned>(octets.size())));
  // The offset is the second 16-bit half of the audio header, most significant octet first: 0x01
  // 0x20 is 0x120.
  EXPECT_EQ(0x120u, packet.GetFragmentationOffset());
  ASSERT_EQ(3u, packet.GetPayloadSize());
  EXPECT_EQ(Bytes({0xFF, 0xFD, 0x90}), Bytes(packet.GetPayload(), packet.GetPayload() + 3));

  // One octet short of the audio header. The same object is used again, so the offset 0x120 from
  // before has to disappear.
  const Bytes shortPayload = Rtp({.payloadType = 14}, {0, 0, 1});
  EXPECT_FALSE(packet.Parse(shortPayload.data(), static_cast<unsigned>(shortPayload.size())));
  EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetFragmentationOffset());
  EXPECT_EQ(0u, packet.GetPayloadSize());
}

TEST(MpegAudioRtpPacket, PaddingIsRemovedBeforeHeaderSkip)
{
  // 4-octet audio header, 2 audio octets, 2 padding octets.
  const Bytes octets = Rtp({.padding = true, .payloadType = 14}, {0, 0, 0, 0, 0x11, 0x22, 0, 2});
  CMpegAudioRtpPacket packet;
  ASSERT_TRUE(packet.Parse(octets.data(), static_cast<unsigned>(octets.size())));
  EXPECT_EQ(2u, packet.GetPaddingSize());
  // Of the 8 octets after the RTP header, 2 go as padding and 4 as audio header, which leaves 2.
  // If the padding stayed in, the size would be 4.
  ASSERT_EQ(2u, packet.GetPayloadSize());
  EXPECT_EQ(0x11, packet.GetPayload()[0]);
}
