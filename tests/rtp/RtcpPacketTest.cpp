/*
 * Checks how the RTCP packet classes and the two factories take hand-built octets: what they
 * accept, what their getters then return, and what state a refusal leaves. Tables of named rows
 * drive the parameterized suites, where a row gives the input octets, or the parts from which
 * Rtcp() builds them, beside the expected results. Packet octets reach a class through ParseInto,
 * or reach the packet factory directly when the choice of class is itself under test. The plain
 * tests cover what a table shows poorly, such as parsing twice into one object, raw item values
 * and the factory's consumed count.
 */
#include "rtp/ApplicationRtcpPacket.h"
#include "rtp/BaseRtpPacketFactory.h"
#include "rtp/GoodbyeRtcpPacket.h"
#include "rtp/ReceiverReportRtcpPacket.h"
#include "rtp/RtpPacket.h"
#include "rtp/SenderReportRtcpPacket.h"
#include "rtp/SourceDescriptionItemFactory.h"
#include "rtp/SourceDescriptionRtcpPacket.h"
#include "rtp/UnknownRtcpPacket.h"

#include "PacketBytes.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <typeinfo>

using namespace rtptest;

namespace
{
// Works with any packet class that has Parse, and passes its verdict on. The octets handed to
// Parse are gone once this returns, so whatever a test reads from the packet afterwards must not
// point into them.
template <typename TPacket> bool ParseInto(TPacket &packet, const Bytes &octets)
{
  const Bytes exact = octets; // exactly sized, so an over-read shows under the sanitizer
  return packet.Parse(exact.data(), static_cast<unsigned>(exact.size()));
}

// Four octets, high one first: 0x11223344 becomes 11 22 33 44. Besides opening a body, it serves
// as a single goodbye identifier and as the whole payload of a receiver report without blocks.
Bytes Ssrc(unsigned value)
{
  Bytes out;
  Put32(out, value);
  return out;
}
} // namespace

// ---- Common header ----

struct HeaderCase
{
  const char *name;
  Bytes octets;
  // When false, the sizes below keep their zero defaults and are not compared.
  bool accepted;
  // Whole packet in octets, with header and padding.
  unsigned size = 0;
  // Excludes the 4-octet header and the padding: 20 - 4 - 4 = 12 for padding_four.
  unsigned payloadSize = 0;
  // Includes the count octet that ends the padding.
  unsigned paddingSize = 0;
};

// Twelve octets, so Rtcp() writes a length of 3 words and the packet takes 16 octets. It must stay
// above the tables that use it, because globals in one source file are initialised in order of
// definition.
const Bytes kAppBody = Concat({Ssrc(0x11223344), Text("TEST"), {1, 2, 3, 4}});

// The padded rows add four octets to a 16-octet packet, leaving 16 after the header. A padding
// count of 17 therefore does not fit, while a count of 1 gives the three 9s before it to the
// payload, 15 octets in all. In length_past_octets the header claims 4 words, which is 20 octets,
// but 16 are present. The version rows differ from "plain" in the version bits alone, and
// other_packet_type is well formed but carries a type that the application class must refuse.
const HeaderCase kHeaderCases[] = {
  {"plain", Rtcp(3, 204, kAppBody), true, 16, 12, 0},
  // Size s = 20 with a padding count of 4: payload s - 8.
  {"padding_four", Rtcp(3, 204, Concat({kAppBody, {0, 0, 0, 4}}), true), true, 20, 12, 4},
  // The count octet is itself padding: a count of 0 is no valid packet.
  {"padding_count_zero", Rtcp(3, 204, Concat({kAppBody, {9, 9, 9, 0}}), true), false},
  {"padding_count_one", Rtcp(3, 204, Concat({kAppBody, {9, 9, 9, 1}}), true), true, 20, 15, 1},
  {"padding_past_packet", Rtcp(3, 204, Concat({kAppBody, {0, 0, 0, 17}}), true), false},
  {"length_past_octets", Rtcp(3, 204, kAppBody, false, 4), false},
  {"version_three", Rtcp(3, 204, kAppBody, false, -1, 3), false},
  {"version_one", Rtcp(3, 204, kAppBody, false, -1, 1), false},
  {"three_octets", {0x80, 204, 0}, false},
  {"other_packet_type", Rtcp(3, 203, kAppBody), false},
};

// Adds no state; it ties the row type to the suite name.
class RtcpHeader : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(RtcpHeader, ReadsCommonHeader)
{
  const HeaderCase &row = GetParam();
  CApplicationRtcpPacket packet;
  // Fatal on a mismatch, since the payload comparison below would otherwise read through a pointer
  // the packet may not have set.
  ASSERT_EQ(row.accepted, ParseInto(packet, row.octets));
  if (!row.accepted)
  {
    // After a refusal the getters must report the unset values, not fields read before the error
    // was found.
    EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetSize());
    EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetPacketType());
    EXPECT_EQ(nullptr, packet.GetPayload());
    EXPECT_EQ(nullptr, packet.GetName());
    return;
  }
  EXPECT_EQ(2u, packet.GetVersion());
  EXPECT_EQ(BASE_RTP_PACKET_TYPE_RTCP, packet.GetBaseType());
  // The count and type are fixed here because the accepted rows are all built with Rtcp(3, 204,
  // ...).
  EXPECT_EQ(3u, packet.GetCount());
  EXPECT_EQ(204u, packet.GetPacketType());
  EXPECT_EQ(row.size, packet.GetSize());
  EXPECT_EQ(row.payloadSize, packet.GetPayloadSize());
  EXPECT_EQ(row.paddingSize, packet.GetPaddingSize());
  // The expected flag is bit 0x20 of the row's own first octet, so the table needs no column for
  // it.
  EXPECT_EQ((row.octets[0] & 0x20) != 0, packet.IsPadding());
  EXPECT_EQ(Bytes(row.octets.begin() + 4, row.octets.begin() + 4 + row.payloadSize),
            Bytes(packet.GetPayload(), packet.GetPayload() + packet.GetPayloadSize()));
}

// The empty first argument leaves the suite name without a prefix, and the row name becomes the
// test's suffix. GoogleTest wants these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, RtcpHeader, ::testing::ValuesIn(kHeaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The buffer holds 48 octets, but the length field of 3 words claims 16. The 32 octets of 0xEE
// must not count as application data: 16 less the header, SSRC and name leaves 4.
TEST(RtcpPacketHeader, LengthTakesOnlyOwnOctets)
{
  const Bytes octets = Concat({Rtcp(0, 204, kAppBody), Filled(32, 0xEE)});
  CApplicationRtcpPacket packet;
  ASSERT_TRUE(ParseInto(packet, octets));
  EXPECT_EQ(16u, packet.GetSize());
  EXPECT_EQ(4u, packet.GetApplicationDataSize());
}

// ---- Sender and receiver reports ----

struct ReportCase
{
  const char *name;
  unsigned packetType;
  // Written to the header as given, so a row can make it disagree with the blocks in the payload.
  unsigned count;
  Bytes payload;
  bool accepted;
  unsigned blocks = 0;
  // Octets expected after the last block; empty means that the getter must return null.
  Bytes extensions = {};
};

// A sender payload starts with 24 octets of sender information and a receiver payload with a
// 4-octet SSRC; then come count blocks of 24 octets, and what is left is the extension. With a
// count of 2, 48 octets are needed and 28 remain, so the packet is refused. With a count of 0, a
// rest of 20 octets passes as an extension, but a rest of 24, the size of a whole block, is
// refused as a count that does not match. Blocks are numbered from 2, which ExpectReport relies
// on.
const ReportCase kReportCases[] = {
  {"sender_no_blocks", 200, 0, SenderInfo(1), true, 0, {}},
  {"sender_one_block", 200, 1, Concat({SenderInfo(1), ReportBlock(2)}), true, 1, {}},
  {"sender_one_block_extension", 200, 1, Concat({SenderInfo(1), ReportBlock(2), {9, 8, 7, 6}}), true, 1, {9, 8, 7, 6}},
  {"sender_count_two_room_for_one", 200, 2, Concat({SenderInfo(1), ReportBlock(2), {9, 8, 7, 6}}), false},
  {"sender_count_one_no_block", 200, 1, SenderInfo(1), false},
  {"sender_count_zero_with_block", 200, 0, Concat({SenderInfo(1), ReportBlock(2)}), false},
  {"sender_extension_20_octets", 200, 0, Concat({SenderInfo(1), Filled(20, 0xE1)}), true, 0, Filled(20, 0xE1)},
  {"sender_info_cut", 200, 0, Filled(20, 0), false},
  {"sender_two_blocks", 200, 2, Concat({SenderInfo(1), ReportBlock(2), ReportBlock(3)}), true, 2, {}},
  {"receiver_no_blocks", 201, 0, Ssrc(0xCAFEBABE), true, 0, {}},
  {"receiver_one_block_extension", 201, 1, Concat({Ssrc(0xCAFEBABE), ReportBlock(2), {1, 2, 3, 4, 5, 6, 7, 8}}), true, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
  {"receiver_count_mismatch", 201, 1, Ssrc(0xCAFEBABE), false},
  {"receiver_empty", 201, 0, {}, false},
};

class RtcpReport : public ::testing::TestWithParam<ReportCase>
{
};

// Shared by both report classes, which offer the same getters for blocks and extensions. It has to
// return void because a failed ASSERT_* leaves by a plain return; that ends this helper, not the
// calling test.
template <typename TPacket> void ExpectReport(const ReportCase &row, TPacket &packet)
{
  ASSERT_EQ(row.accepted, ParseInto(packet, Rtcp(row.count, row.packetType, row.payload)));
  if (!row.accepted)
  {
    // The block collection exists even after a refusal and is merely empty, so it is read without
    // a null check.
    EXPECT_EQ(0u, packet.GetReportBlocks()->Count());
    EXPECT_EQ(nullptr, packet.GetProfileSpecificExtensions());
    EXPECT_EQ(RTP_VALUE_NOT_SET, packet.GetSynchronizationSourceIdentifier());
    return;
  }
  ASSERT_EQ(row.blocks, packet.GetReportBlocks()->Count());
  // The rows number their blocks 2, 3 and so on, so this checks their order as well as their
  // presence.
  for (unsigned i = 0; i < row.blocks; i++)
    EXPECT_EQ(i + 2, packet.GetReportBlocks()->ItemAt(i)->GetSynchronizationSourceIdentifier());
  ASSERT_EQ(row.extensions.size(), packet.GetProfileSpecificExtensionsSize());
  // Without an extension the pointer is null, so the comparison of contents is skipped.
  if (row.extensions.empty())
  {
    EXPECT_EQ(nullptr, packet.GetProfileSpecificExtensions());
    return;
  }
  EXPECT_EQ(row.extensions, Bytes(packet.GetProfileSpecificExtensions(),
                                  packet.GetProfileSpecificExtensions() + packet.GetProfileSpecificExtensionsSize()));
}

TEST_P(RtcpReport, CountsBlocksAndExtensions)
{
  const ReportCase &row = GetParam();
  // The getters are not virtual calls on a common report type here: each branch makes its own
  // packet class and knows the SSRC its rows use, 1 for sender reports and 0xCAFEBABE for receiver
  // reports.
  if (row.packetType == 200)
  {
    CSenderReportRtcpPacket packet;
    ExpectReport(row, packet);
    if (row.accepted)
    {
      EXPECT_EQ(1u, packet.GetSynchronizationSourceIdentifier());
    }
  }
  else
  {
    CReceiverReportRtcpPacket packet;
    ExpectReport(row, packet);
    if (row.accepted)
    {
      EXPECT_EQ(0xCAFEBABEu, packet.GetSynchronizationSourceIdentifier());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, RtcpReport, ::testing::ValuesIn(kReportCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The field values differ from one another, so a getter that reads the wrong offset shows up. The
// same object is then parsed again with bad input.
TEST(RtcpReportFields, SenderInfoAndBlockFields)
{
  CSenderReportRtcpPacket packet;
  ASSERT_TRUE(ParseInto(packet, Rtcp(1, 200, Concat({SenderInfo(0x12CCCA5D), ReportBlock(0x0BADF00D)}))));
  EXPECT_EQ(0x12CCCA5Du, packet.GetSynchronizationSourceIdentifier());
  // The two 32-bit halves are joined with the first one on top.
  EXPECT_EQ(0xEED45E99FCD3F184ull, packet.GetNtpTimestamp());
  EXPECT_EQ(0xBC3A28E6u, packet.GetRtpTimestamp());
  EXPECT_EQ(0x21Eu, packet.GetSenderPacketCount());
  EXPECT_EQ(0xAE238u, packet.GetSenderOctetCount());
  const CReportBlock *block = packet.GetReportBlocks()->ItemAt(0);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0x0BADF00Du, block->GetSynchronizationSourceIdentifier());
  EXPECT_EQ(0x40u, block->GetFractionLost());
  // The octets FF FF FE are expected as the unsigned 24-bit value 16777214, with no sign extension
  // to -2.
  EXPECT_EQ(0xFFFFFEu, block->GetCumulativePacketsLost());
  EXPECT_EQ(0x00011234u, block->GetExtendedHighestSequenceNumber());
  EXPECT_EQ(0x55u, block->GetInterarrivalJitter());
  EXPECT_EQ(0xAABBCCDDu, block->GetLastSenderReport());
  EXPECT_EQ(0x00010000u, block->GetDelaySinceLastSenderReport());

  // A refused parse leaves nothing of the previous packet.
  EXPECT_FALSE(ParseInto(packet, Rtcp(2, 200, SenderInfo(1))));
  // The refused packet claims two blocks but has none. The 64-bit timestamp has UINT64_MAX as its
  // unset value.
  EXPECT_EQ(UINT64_MAX, packet.GetNtpTimestamp());
  EXPECT_EQ(0u, packet.GetReportBlocks()->Count());
}

// ---- Goodbye ----

struct GoodbyeCase
{
  const char *name;
  unsigned count;
  Bytes payload;
  bool accepted;
  // Compared for refused rows too, where the empty default states that no identifier may remain.
  std::vector<unsigned> identifiers = {};
  // Null means that no reason is expected. Otherwise it is the decoded text, which the packet
  // returns as wide characters.
  const wchar_t *reason = nullptr;
};

// A reason is a length octet followed by that many octets of UTF-8: {3, 'b', 'y', 'e'} fits
// exactly, while a length of 4 runs one past the payload. A length of 0 is refused, and the zero
// after "hi" is filler that must not enter the text. With a count of 0 the reason starts the
// payload, and C3 A9 decodes to one character. Payloads here must be whole 32-bit words, because
// Rtcp() rounds the length field up without adding octets.
const GoodbyeCase kGoodbyeCases[] = {
  {"one_identifier", 1, Ssrc(0xA1A2A3A4), true, {0xA1A2A3A4}, nullptr},
  {"reason_bye", 1, Concat({Ssrc(0xA1A2A3A4), {3, 'b', 'y', 'e'}}), true, {0xA1A2A3A4}, L"bye"},
  {"reason_length_past_payload", 1, Concat({Ssrc(0xA1A2A3A4), {4, 'b', 'y', 'e'}}), false},
  {"reason_length_zero", 1, Concat({Ssrc(0xA1A2A3A4), {0, 0, 0, 0}}), false},
  {"reason_then_padding", 1, Concat({Ssrc(7), {2, 'h', 'i', 0}}), true, {7}, L"hi"},
  {"reason_utf8", 0, {2, 0xC3, 0xA9, 0}, true, {}, L"\u00E9"},
  {"two_identifiers", 2, Concat({Ssrc(7), Ssrc(8)}), true, {7, 8}, nullptr},
  {"count_past_payload", 2, Ssrc(7), false},
  {"count_zero_empty", 0, {}, true, {}, nullptr},
};

class RtcpGoodbye : public ::testing::TestWithParam<GoodbyeCase>
{
};

TEST_P(RtcpGoodbye, ReadsIdentifiersAndReason)
{
  const GoodbyeCase &row = GetParam();
  CGoodbyeRtcpPacket packet;
  ASSERT_EQ(row.accepted, ParseInto(packet, Rtcp(row.count, 203, row.payload)));
  // Gathering the identifiers first lets one comparison cover their number, values and order.
  // There is no early return for refused rows, so they are checked for leftovers as well.
  std::vector<unsigned> identifiers;
  for (unsigned i = 0; i < packet.GetIdentifiers()->Count(); i++)
    identifiers.push_back(packet.GetIdentifiers()->ItemAt(i)->GetIdentifier());
  EXPECT_EQ(row.identifiers, identifiers);
  EXPECT_EQ(row.reason != nullptr, packet.IsReason());
  if (row.reason == nullptr)
  {
    EXPECT_EQ(nullptr, packet.GetReason());
    return;
  }
  EXPECT_STREQ(row.reason, packet.GetReason());
}

INSTANTIATE_TEST_SUITE_P(, RtcpGoodbye, ::testing::ValuesIn(kGoodbyeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Application-defined ----

TEST(RtcpApplication, ReadsNameAndData)
{
  // One object takes three packets in turn, so later results also show that earlier ones were
  // replaced.
  CApplicationRtcpPacket packet;
  // Eight octets, SSRC and name, are the shortest body accepted; the application data is then null
  // with size 0.
  ASSERT_TRUE(ParseInto(packet, Rtcp(5, 204, Concat({Ssrc(0x11223344), Text("TEST")}))));
  EXPECT_EQ(5u, packet.GetCount());
  EXPECT_EQ(0x11223344u, packet.GetSynchronizationSourceIdentifier());
  EXPECT_STREQ(L"TEST", packet.GetName());
  EXPECT_EQ(nullptr, packet.GetApplicationData());
  EXPECT_EQ(0u, packet.GetApplicationDataSize());

  ASSERT_TRUE(ParseInto(packet, Rtcp(0, 204, kAppBody)));
  ASSERT_EQ(4u, packet.GetApplicationDataSize());
  EXPECT_EQ(Bytes({1, 2, 3, 4}), Bytes(packet.GetApplicationData(), packet.GetApplicationData() + 4));

  // Four octets leave no room for the name, so the packet is refused and the earlier "TEST" must
  // be gone. The SSRC is expected to be 0 here, whereas the report tests compare it with
  // RTP_VALUE_NOT_SET.
  EXPECT_FALSE(ParseInto(packet, Rtcp(0, 204, Ssrc(1))));
  EXPECT_EQ(0u, packet.GetSynchronizationSourceIdentifier());
  EXPECT_EQ(nullptr, packet.GetName());
}

// ---- Source description ----

struct ItemExpectation
{
  unsigned type;
  const wchar_t *text; // null for items without text
  // Counts the type and length octets: "host1" gives 2 + 5 = 7. The terminating item has no length
  // octet, so its size is 1.
  unsigned size;
};

struct ChunkExpectation
{
  unsigned ssrc;
  // Counts the SSRC, the items and the zero octets up to the 32-bit boundary.
  unsigned size;
  std::vector<ItemExpectation> items;
};

struct SourceDescriptionCase
{
  const char *name;
  Bytes payload;
  bool accepted;
  std::vector<ChunkExpectation> chunks = {};
};

// In cname_and_tool the chunk takes 4 + 11 + 11 + 1 = 27 octets, and alignment makes it 28. The
// {0} closing an item list is itself expected as an item of type 0, while the zeros Aligned adds
// after it are not. A chunk may go without it when its items end exactly at the payload's end, as
// in no_end_at_payload_end: 4 + 8 = 12. In two_chunks both are aligned separately, since the
// second must start on a word boundary. Text sizes count octets, not characters: "Jürg" takes five
// octets, so its item size is 7.
const SourceDescriptionCase kSourceDescriptionCases[] = {
  {"cname_host1", Aligned(Chunk(0x12CCCA5D, {Item(1, Text("host1")), {0}})), true,
   {{0x12CCCA5D, 12, {{1, L"host1", 7}, {0, nullptr, 1}}}}},
  {"cname_and_tool", Aligned(Chunk(9, {Item(1, Text("user@host")), Item(6, Text("GStreamer")), {0}})), true,
   {{9, 28, {{1, L"user@host", 11}, {6, L"GStreamer", 11}, {0, nullptr, 1}}}}},
  {"every_text_type",
   Aligned(Chunk(1, {Item(1, Text("c")), Item(2, Text("n")), Item(3, Text("e")), Item(4, Text("p")),
                     Item(5, Text("l")), Item(6, Text("t")), Item(7, Text("o")), {0}})),
   true,
   {{1, 28, {{1, L"c", 3}, {2, L"n", 3}, {3, L"e", 3}, {4, L"p", 3}, {5, L"l", 3}, {6, L"t", 3}, {7, L"o", 3}, {0, nullptr, 1}}}}},
  {"private_item", Aligned(Chunk(1, {Item(8, {3, 'x', 'y', 'z', 0xFF}), {0}})), true,
   {{1, 12, {{8, nullptr, 7}, {0, nullptr, 1}}}}},
  {"two_chunks", Concat({Aligned(Chunk(1, {Item(1, Text("a")), {0}})), Aligned(Chunk(2, {Item(2, Text("bb")), {0}}))}), true,
   {{1, 8, {{1, L"a", 3}, {0, nullptr, 1}}}, {2, 12, {{2, L"bb", 4}, {0, nullptr, 1}}}}},
  {"no_end_at_payload_end", Chunk(3, {Item(1, Text("abcdef"))}), true, {{3, 12, {{1, L"abcdef", 8}}}}},
  {"utf8_text", Aligned(Chunk(4, {Item(2, {'J', 0xC3, 0xBC, 'r', 'g'}), {0}})), true,
   {{4, 12, {{2, L"J\u00FCrg", 7}, {0, nullptr, 1}}}}},
  {"item_type_nine", Aligned(Chunk(1, {Item(9, Text("x")), {0}})), false},
  {"empty_cname", Aligned(Chunk(1, {Item(1, {}), {0}})), false},
  {"empty_private", Aligned(Chunk(1, {Item(8, {}), {0}})), false},
  {"item_past_payload", Chunk(1, {{1, 9, 'a', 'b'}}), false},
  {"trailing_word", Concat({Aligned(Chunk(1, {Item(1, Text("a")), {0}})), {0, 0, 0, 0}}), false},
  {"chunk_cut", {0, 0, 0, 1}, false},
  {"empty_payload", {}, true, {}},
};

class RtcpSourceDescription : public ::testing::TestWithParam<SourceDescriptionCase>
{
};

TEST_P(RtcpSourceDescription, ReadsChunksAndItems)
{
  const SourceDescriptionCase &row = GetParam();
  CSourceDescriptionRtcpPacket packet;
  // The header's count comes from the number of expected chunks. Aligned fills the payload to
  // whole words, which Rtcp() does not do itself.
  ASSERT_EQ(row.accepted, ParseInto(packet, Rtcp(static_cast<unsigned>(row.chunks.size()), 202, Aligned(row.payload))));
  const CSourceDescriptionChunkCollection *chunks = packet.GetChunks();
  // A refused row expects no chunks, so the loop below does nothing for it.
  ASSERT_EQ(row.chunks.size(), chunks->Count());
  for (unsigned c = 0; c < chunks->Count(); c++)
  {
    const CSourceDescriptionChunk *chunk = chunks->ItemAt(c);
    const ChunkExpectation &expected = row.chunks[c];
    EXPECT_EQ(expected.ssrc, chunk->GetSynchronizationSourceIdentifier());
    EXPECT_EQ(expected.size, chunk->GetSize());
    ASSERT_EQ(expected.items.size(), chunk->GetItems()->Count());
    for (unsigned i = 0; i < chunk->GetItems()->Count(); i++)
    {
      const CSourceDescriptionItem *item = chunk->GetItems()->ItemAt(i);
      // Adds the chunk and item index to any failure reported inside this pass.
      SCOPED_TRACE(testing::Message() << "chunk " << c << " item " << i);
      EXPECT_EQ(expected.items[i].type, item->GetType());
      EXPECT_EQ(expected.items[i].size, item->GetSize());
      // Size less the type and length octets; the one-octet terminator has neither length nor
      // data, and the test avoids an unsigned wrap below zero.
      EXPECT_EQ(expected.items[i].size > 1 ? expected.items[i].size - 2 : 0, item->GetDataSize());
      // Text items share a base class, while private and terminating items must not have it, so
      // the cast tells which kind was created.
      const auto *text = dynamic_cast<const CTextSourceDescriptionItem *>(item);
      ASSERT_EQ(expected.items[i].text != nullptr, text != nullptr);
      if (text != nullptr)
      {
        EXPECT_STREQ(expected.items[i].text, text->GetText());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, RtcpSourceDescription, ::testing::ValuesIn(kSourceDescriptionCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Parses the item without a packet around it. The octet 0xFF is not valid UTF-8, so the value must
// come back as five raw octets, inner length included.
TEST(SourceDescriptionItems, PrivateItemKeepsRawValue)
{
  const Bytes octets = Item(8, {3, 'x', 'y', 'z', 0xFF});
  CPrivateSourceDescriptionItem item;
  ASSERT_TRUE(item.Parse(octets.data(), static_cast<unsigned>(octets.size())));
  EXPECT_EQ(Bytes({3, 'x', 'y', 'z', 0xFF}), Bytes(item.GetData(), item.GetData() + item.GetDataSize()));
}

TEST(SourceDescriptionItems, ItemFactoryRefusesWhatNoItemAccepts)
{
  CSourceDescriptionItemFactory factory;
  // Starts at a nonzero value so that the 0 expected after a refusal proves the factory wrote it.
  unsigned consumed = 99;
  const Bytes unknown = Item(10, Text("x"));
  EXPECT_EQ(nullptr, factory.CreateSourceDescriptionItem(unknown.data(), static_cast<unsigned>(unknown.size()), &consumed));
  EXPECT_EQ(0u, consumed);
  // A type that needs a length octet, with none following.
  const Bytes cut = {1};
  EXPECT_EQ(nullptr, factory.CreateSourceDescriptionItem(cut.data(), 1, &consumed));
  EXPECT_EQ(nullptr, factory.CreateSourceDescriptionItem(nullptr, 4, &consumed));
  const Bytes end = {0};
  // The caller owns the item the factory returns.
  std::unique_ptr<CSourceDescriptionItem> item(factory.CreateSourceDescriptionItem(end.data(), 1, &consumed));
  ASSERT_NE(nullptr, item);
  // typeid demands this exact class, where a cast would also let a derived one pass. The null
  // check before it matters, since typeid on a dereferenced null pointer throws.
  EXPECT_EQ(typeid(CNullSourceDescriptionItem), typeid(*item));
  EXPECT_EQ(1u, consumed);
}

// ---- RTCP types without a class of their own ----

enum class Kind
{
  // The factory must return no packet at all.
  None,
  Unknown,
  SenderReport,
  Rtp,
};

struct UnknownTypeCase
{
  const char *name;
  Bytes octets;
  Kind kind;
  // Octets the factory reports as used, which is 0 when it returns no packet.
  unsigned consumed;
};

// An accepted packet uses its own length, so unknown_followed_by_more takes 12 of its 28 octets.
// Read as RTP, a second octet of 224 is the marker bit with payload type 96, and 191 is the marker
// with 63; the 12 octets of those rows are just a fixed RTP header. Among the refusals, a length
// of 12 words claims 52 octets where 36 exist, and three goodbye identifiers need 12 octets where
// 8 exist.
const UnknownTypeCase kUnknownTypeCases[] = {
  {"extended_report_207", Rtcp(0, 207, Filled(8, 0x5A)), Kind::Unknown, 12},
  {"first_rtcp_type_192", Rtcp(1, 192, Filled(8, 0x5A)), Kind::Unknown, 12},
  {"last_rtcp_type_223", Rtcp(1, 223, Filled(8, 0x5A)), Kind::Unknown, 12},
  {"feedback_205_header_only", Rtcp(1, 205, {}), Kind::Unknown, 4},
  {"unknown_followed_by_more", Concat({Rtcp(0, 206, Filled(8, 1)), Filled(16, 2)}), Kind::Unknown, 12},
  {"unknown_with_padding", Rtcp(0, 207, Concat({Filled(4, 1), {0, 0, 0, 4}}), true), Kind::Unknown, 12},
  // Outside 192..223 the second octet is an RTP marker and payload type.
  {"type_224_is_rtp", Rtcp(0, 224, Filled(8, 0x5A)), Kind::Rtp, 12},
  {"type_191_is_rtp", Rtcp(0, 191, Filled(8, 0x5A)), Kind::Rtp, 12},
  // A malformed packet of a type with its own class is not taken by the catch-all, nor read as
  // RTP: its octets would otherwise reach the stream as media.
  {"malformed_sender_report", Rtcp(1, 200, SenderInfo(1)), Kind::None, 0},
  {"receiver_report_length_past_octets", Rtcp(0, 201, Concat({SenderInfo(1), Filled(8, 0x47)}), false, 12), Kind::None, 0},
  {"goodbye_count_past_payload", Rtcp(3, 203, Prefix(SenderInfo(1), 8)), Kind::None, 0},
  {"unknown_type_length_past_octets", Rtcp(0, 207, Filled(12, 0x47), false, 9), Kind::None, 0},
  {"unknown_type_padding_count_zero", Rtcp(0, 207, Concat({Filled(4, 1), {0, 0, 0, 0}}), true), Kind::None, 0},
  {"unknown_version_three", Rtcp(0, 207, Filled(8, 0), false, -1, 3), Kind::None, 0},
};

class RtcpUnknownType : public ::testing::TestWithParam<UnknownTypeCase>
{
};

TEST_P(RtcpUnknownType, IsRecognisedAsRtcp)
{
  const UnknownTypeCase &row = GetParam();
  const Bytes octets = row.octets;
  CBaseRtpPacketFactory factory;
  unsigned consumed = 0;
  // The factory hands over ownership, so the packet is freed at the end of the test.
  std::unique_ptr<CBaseRtpPacket> packet(
    factory.CreateBaseRtpPacket(octets.data(), static_cast<unsigned>(octets.size()), &consumed));
  EXPECT_EQ(row.consumed, consumed);
  switch (row.kind)
  {
  case Kind::None:
    EXPECT_EQ(nullptr, packet);
    break;
  case Kind::Unknown:
  {
    const auto *rtcp = dynamic_cast<const CUnknownRtcpPacket *>(packet.get());
    ASSERT_NE(nullptr, rtcp);
    EXPECT_EQ(BASE_RTP_PACKET_TYPE_RTCP, rtcp->GetBaseType());
    // Type and count are checked against the row's own octets; the count is the low five bits of
    // the first.
    EXPECT_EQ(octets[1], rtcp->GetPacketType());
    EXPECT_EQ(octets[0] & 0x1Fu, rtcp->GetCount());
    break;
  }
  case Kind::SenderReport:
    EXPECT_NE(nullptr, dynamic_cast<const CSenderReportRtcpPacket *>(packet.get()));
    break;
  case Kind::Rtp:
    EXPECT_NE(nullptr, dynamic_cast<const CRtpPacket *>(packet.get()));
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(, RtcpUnknownType, ::testing::ValuesIn(kUnknownTypeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UnknownRtcpPacket, KeepsPayloadAndRefusesKnownTypes)
{
  CUnknownRtcpPacket packet;
  ASSERT_TRUE(ParseInto(packet, Rtcp(2, 207, {1, 2, 3, 4, 5, 6, 7, 8})));
  ASSERT_EQ(8u, packet.GetPayloadSize());
  EXPECT_EQ(8, packet.GetPayload()[7]);
  // Types 200 to 204 have their own classes, so the catch-all must refuse them whatever the body
  // holds. Otherwise it could pick up a packet that its proper class had rejected.
  for (unsigned type = 200; type <= 204; type++)
    EXPECT_FALSE(ParseInto(packet, Rtcp(0, type, Filled(24, 0)))) << type;
}
