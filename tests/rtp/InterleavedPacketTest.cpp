/*
 * Exercises CInterleavedPacket::Parse, which reads one '$' frame from the start of a buffer and
 * turns its content into RTP and RTCP packet objects. A table fixes result, channel and packet
 * classes for hand-made frames; captured streams are then walked frame by frame as a receiver
 * would do it. The later tests refuse allocations, feed random and mutated octets, and compare a
 * reused frame object with a fresh one. Most checks go through KindsOf, which names the classes
 * found, and ExpectConsistent, which holds the rules for any outcome.
 */
#include "rtp/ApplicationRtcpPacket.h"
#include "rtp/GoodbyeRtcpPacket.h"
#include "rtp/InterleavedPacket.h"
#include "rtp/Mpeg1OrMpeg2VideoRtpPacket.h"
#include "rtp/Mpeg2TransportStreamRtpPacket.h"
#include "rtp/MpegAudioRtpPacket.h"
#include "rtp/ReceiverReportRtcpPacket.h"
#include "rtp/SenderReportRtcpPacket.h"
#include "rtp/SourceDescriptionRtcpPacket.h"
#include "rtp/UnknownRtcpPacket.h"

#include "PacketBytes.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <typeinfo>

using namespace rtptest;

namespace
{
// Negative like every failure code, which lets the sign sort the answers: above 0 is the number of
// octets consumed, 0 means the data does not start a frame, and below 0 is an error or a call for
// more data.
constexpr HRESULT kMoreData = HRESULT_FROM_WIN32(ERROR_MORE_DATA);

// A short name of each packet class, so that a frame's packets read as one string.
std::string KindOf(const CBaseRtpPacket *packet)
{
  // typeid compares the exact class. The payload classes derive from CRtpPacket, so a dynamic_cast
  // to CRtpPacket would match them as well and could not tell "ts" from "rtp".
  const std::type_info &type = typeid(*packet);
  if (type == typeid(CMpeg2TransportStreamRtpPacket))
    return "ts";
  if (type == typeid(CMpeg1OrMpeg2VideoRtpPacket))
    return "video";
  if (type == typeid(CMpegAudioRtpPacket))
    return "audio";
  if (type == typeid(CRtpPacket))
    return "rtp";
  if (type == typeid(CSenderReportRtcpPacket))
    return "sr";
  if (type == typeid(CReceiverReportRtcpPacket))
    return "rr";
  if (type == typeid(CSourceDescriptionRtcpPacket))
    return "sdes";
  if (type == typeid(CGoodbyeRtcpPacket))
    return "bye";
  if (type == typeid(CApplicationRtcpPacket))
    return "app";
  if (type == typeid(CUnknownRtcpPacket))
    return "rtcp";
  // A class missing from this list shows up as a mismatch in the compared string instead of
  // passing for a known kind.
  return "?";
}

// Joins the kinds in frame order, such as "sr,sdes"; a frame without packets gives an empty
// string.
std::string KindsOf(const CInterleavedPacket &frame)
{
  std::string kinds;
  for (unsigned i = 0; i < frame.GetPackets()->Count(); i++)
    kinds += (i == 0 ? "" : ",") + KindOf(frame.GetPackets()->ItemAt(i));
  return kinds;
}

// The input in a block of exactly its size, so that a read past it shows under the sanitizer.
class ExactInput
{
public:
  // Even an empty input gets a block, so Data() is not null and Parse sees a size of 0 rather than
  // the null pointer it answers with E_POINTER.
  explicit ExactInput(const Bytes &bytes) : size(bytes.size()), data(new unsigned char[bytes.size() == 0 ? 1 : bytes.size()])
  {
    std::copy(bytes.begin(), bytes.end(), this->data.get());
  }
  const unsigned char *Data() const { return this->data.get(); }
  unsigned Size() const { return static_cast<unsigned>(this->size); }

private:
  size_t size;
  std::unique_ptr<unsigned char[]> data;
};

// The input block is freed when this returns. Whatever a caller reads from the frame afterwards
// must therefore be the frame's own copy, and a pointer left into the input would show under the
// sanitizer.
HRESULT ParseFrame(CInterleavedPacket &frame, const Bytes &bytes)
{
  const ExactInput input(bytes);
  return frame.Parse(input.Data(), input.Size());
}

// What must hold for any frame the parser accepts: the packets exactly fill the frame and every
// payload lies within it.
void ExpectConsistent(const CInterleavedPacket &frame, HRESULT result, unsigned inputSize)
{
  // No packets may be left behind by a result of 0 or below, and only these three codes are
  // allowed. The ASSERT macros return from this function alone, so a looping caller has to ask
  // HasFatalFailure to stop.
  if (result <= 0)
  {
    ASSERT_EQ(0u, frame.GetSize());
    ASSERT_EQ(0u, frame.GetPackets()->Count());
    ASSERT_TRUE(result == 0 || result == kMoreData || result == E_OUTOFMEMORY) << std::hex << result;
    return;
  }
  ASSERT_EQ(static_cast<unsigned>(result), frame.GetSize());
  ASSERT_LE(frame.GetSize(), inputSize);
  unsigned covered = 0;
  for (unsigned i = 0; i < frame.GetPackets()->Count(); i++)
  {
    const CBaseRtpPacket *packet = frame.GetPackets()->ItemAt(i);
    covered += packet->GetSize();
    if (const auto *rtp = dynamic_cast<const CRtpPacket *>(packet))
    {
      // RTP carries no length of its own and takes the rest of the frame, so nothing can follow
      // it. RTCP packets carry a length and may be stacked in front.
      ASSERT_EQ(i + 1, frame.GetPackets()->Count()) << "an RTP packet ends its frame";
      ASSERT_LE(rtp->GetPayloadSize(), packet->GetSize());
    }
    else
      ASSERT_EQ(BASE_RTP_PACKET_TYPE_RTCP, packet->GetBaseType());
  }
  // The 4 octets are the frame header: '$', the channel and a 16-bit length. An empty frame has
  // size 4 and covers 0.
  ASSERT_EQ(frame.GetSize() - 4, covered);
}

// 28 octets: a header of 4, the SSRC of 4 and 20 of sender information. The frame tables below use
// these constants in their own initializers, so they must stay defined above them.
const Bytes kSenderReport = Rtcp(0, 200, SenderInfo(0x12CCCA5D));
// 16 octets: a header of 4 and a chunk of 12, made of the SSRC (4), the item (2 + 5) and the end
// octet (1).
const Bytes kSourceDescription = Rtcp(1, 202, Aligned(Chunk(0x12CCCA5D, {Item(1, Text("host1")), {0}})));
const Bytes kTransportStreamFrame = Frame(0, Rtp({}, Filled(1316, 0x47)));
} // namespace

// ---- Frame results ----

struct FrameCase
{
  // One input and all that the frame must show after it. The name becomes part of the test's name
  // and has to be unique in the table.
  const char *name;
  Bytes input;
  HRESULT result;
  // RTP_VALUE_NOT_SET in every row whose result is not above 0, even where the input's channel
  // octet could be read.
  unsigned channel;
  const char *kinds;
  int payloadSize; // of the first packet when it is RTP; -1 otherwise
};

// Sizes are the 4-octet frame header plus the packets: an RTP header alone gives 4 + 12 = 16, and
// the largest payload is 65535 - 12 = 65523, since the length field has 16 bits. Fewer than four
// octets ask for more data even without a '$' in front. A complete frame with content that cannot
// be read gives E_OUTOFMEMORY, so that code does not mean only a failed allocation. One bad packet
// fails the whole frame, including the good ones before it.
const FrameCase kFrameCases[] = {
  {"rtp_empty_payload", Frame(0, Rtp({})), 16, 0, "ts", 0},
  {"rtp_eight_octets", Frame(0, Rtp({}, Filled(8, 0xAB))), 24, 0, "ts", 8},
  {"largest_frame", Frame(0, Rtp({.payloadType = 96}, Filled(65523, 0x47))), 65539, 0, "rtp", 65523},
  {"three_octets", {'$', 0, 0}, kMoreData, RTP_VALUE_NOT_SET, "", -1},
  {"three_octets_not_dollar", {'R', 'T', 'S'}, kMoreData, RTP_VALUE_NOT_SET, "", -1},
  {"rtsp_text", Text("RTSP/1.0 200 OK\r\n"), 0, RTP_VALUE_NOT_SET, "", -1},
  {"frame_incomplete", Concat({{'$', 1, 0, 100}, Filled(50, 0x80)}), kMoreData, RTP_VALUE_NOT_SET, "", -1},
  {"frame_one_short", Prefix(Frame(0, Rtp({}, {1, 2, 3})), 18), kMoreData, RTP_VALUE_NOT_SET, "", -1},
  {"empty_frame", {'$', 5, 0, 0}, 4, 5, "", -1},
  {"next_frame_follows", Concat({Frame(2, Rtp({}, {1})), Frame(3, kSenderReport)}), 17, 2, "ts", 1},
  {"version_one", Frame(0, Rtp({.version = 1})), E_OUTOFMEMORY, RTP_VALUE_NOT_SET, "", -1},
  {"rtp_header_cut", Frame(0, Prefix(Rtp({}), 11)), E_OUTOFMEMORY, RTP_VALUE_NOT_SET, "", -1},
  {"sender_report_and_description", Frame(1, Concat({kSenderReport, kSourceDescription})), 4 + 28 + 16, 1, "sr,sdes", -1},
  {"every_rtcp_type",
   Frame(1, Concat({kSenderReport, Rtcp(0, 201, Prefix(SenderInfo(7), 4)),
                    kSourceDescription, Rtcp(1, 203, Prefix(SenderInfo(7), 4)), Rtcp(0, 204, Concat({Prefix(SenderInfo(7), 4), Text("TEST")}))})),
   4 + 28 + 8 + 16 + 8 + 12, 1, "sr,rr,sdes,bye,app", -1},
  {"extended_report_inside_compound", Frame(1, Concat({kSenderReport, Rtcp(0, 207, Filled(20, 0x47)), kSourceDescription})),
   4 + 28 + 24 + 16, 1, "sr,rtcp,sdes", -1},
  {"rtcp_then_rtp", Frame(1, Concat({kSenderReport, Rtp({}, {9, 9})})), 4 + 28 + 14, 1, "sr,ts", -1},
  {"compound_stray_octets", Frame(1, Concat({kSenderReport, {0x80, 0xCA, 0}})), E_OUTOFMEMORY, RTP_VALUE_NOT_SET, "", -1},
  // The sender report's length would fit the input but not the frame; the RTP reading of the
  // same octets needs 15 CSRC entries that are not there either.
  {"rtcp_length_past_frame", Concat({Frame(1, Rtcp(15, 200, SenderInfo(1), false, 12)), Filled(64, 0)}), E_OUTOFMEMORY,
   RTP_VALUE_NOT_SET, "", -1},
  {"unknown_rtcp_never_payload", Frame(1, Rtcp(0, 207, Filled(8, 0x47))), 16, 1, "rtcp", -1},
  // A receiver report whose length field points past the frame: its octets would pass the RTP
  // checks, but a refused RTCP packet fails the frame instead of becoming payload.
  {"bad_rtcp_never_payload", Frame(1, Rtcp(0, 201, Filled(20, 0x47), false, 40)), E_OUTOFMEMORY, RTP_VALUE_NOT_SET, "", -1},
};

class FrameParse : public ::testing::TestWithParam<FrameCase>
{
};

TEST_P(FrameParse, GivesResultAndPackets)
{
  const FrameCase &row = GetParam();
  CInterleavedPacket frame;
  // A frame parsed before shows whether every result starts from an empty object.
  ASSERT_EQ(static_cast<HRESULT>(kTransportStreamFrame.size()), ParseFrame(frame, kTransportStreamFrame));

  ASSERT_EQ(row.result, ParseFrame(frame, row.input));
  EXPECT_EQ(row.result > 0 ? static_cast<unsigned>(row.result) : 0u, frame.GetSize());
  EXPECT_EQ(row.channel, frame.GetChannel());
  EXPECT_EQ(row.kinds, KindsOf(frame));
  // Rows that start with RTCP carry -1 and skip this part, as does the frame without packets,
  // where there would be no item 0 to look at.
  if (row.payloadSize >= 0)
  {
    const auto *rtp = dynamic_cast<const CRtpPacket *>(frame.GetPackets()->ItemAt(0));
    ASSERT_NE(nullptr, rtp);
    EXPECT_EQ(static_cast<unsigned>(row.payloadSize), rtp->GetPayloadSize());
    // An empty payload is reported as a null pointer, not as a pointer with size 0.
    EXPECT_EQ(row.payloadSize == 0, rtp->GetPayload() == nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(, FrameParse, ::testing::ValuesIn(kFrameCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The size of 100 makes sure that the null pointer itself is refused and not an empty input.
TEST(InterleavedFrame, NullDataIsPointerError)
{
  CInterleavedPacket frame;
  EXPECT_EQ(E_POINTER, frame.Parse(nullptr, 100));
  EXPECT_EQ(0u, frame.GetSize());
  EXPECT_EQ(RTP_VALUE_NOT_SET, frame.GetChannel());
}

TEST(InterleavedFrame, CompoundPacketSizesCoverFrame)
{
  CInterleavedPacket frame;
  ASSERT_EQ(48, ParseFrame(frame, Frame(1, Concat({kSenderReport, kSourceDescription}))));
  const auto *report = dynamic_cast<const CSenderReportRtcpPacket *>(frame.GetPackets()->ItemAt(0));
  const auto *description = dynamic_cast<const CSourceDescriptionRtcpPacket *>(frame.GetPackets()->ItemAt(1));
  ASSERT_NE(nullptr, report);
  ASSERT_NE(nullptr, description);
  EXPECT_EQ(0u, report->GetCount());
  EXPECT_EQ(28u, report->GetSize());
  EXPECT_EQ(0xEED45E99FCD3F184ull, report->GetNtpTimestamp());
  EXPECT_EQ(16u, description->GetSize());
  const CSourceDescriptionChunk *chunk = description->GetChunks()->ItemAt(0);
  ASSERT_NE(nullptr, chunk);
  // 4 + 2 + 5 + 1 = 12 is already a word boundary, so this chunk has no padding. The end octet
  // counts as an item of its own, which makes two items out of one text.
  EXPECT_EQ(12u, chunk->GetSize());
  ASSERT_EQ(2u, chunk->GetItems()->Count());
  const auto *cname = dynamic_cast<const CCanonicalEndPointSourceDescriptionItem *>(chunk->GetItems()->ItemAt(0));
  ASSERT_NE(nullptr, cname);
  EXPECT_STREQ(L"host1", cname->GetText());
  EXPECT_EQ(typeid(CNullSourceDescriptionItem), typeid(*chunk->GetItems()->ItemAt(1)));
}

// Every allocation the parse makes may be refused: the answer is then the out-of-memory code
// and an empty frame, never a partial frame or a leak.
TEST(InterleavedFrame, RefusedAllocationsGiveOutOfMemory)
{
  // With RTP, a refused copy in a payload-type class leaves plain RTP to take the packet, so a
  // single refusal never fails those frames; a compound runs out of candidates.
  const struct
  {
    Bytes input;
    // Whether a single refused allocation can fail the parse of this input.
    bool canFail;
  } cases[] = {
    {Frame(1, Concat({kSenderReport, Rtcp(1, 201, Concat({Prefix(SenderInfo(7), 4), ReportBlock(2), {1, 2, 3, 4}})),
                     Rtcp(2, 202, Concat({Aligned(Chunk(1, {Item(1, Text("a")), Item(8, {1, 'p'}), {0}})),
                                          Aligned(Chunk(2, {Item(6, Text("tool")), {0}}))})),
                     Rtcp(1, 203, Concat({Prefix(SenderInfo(7), 4), {3, 'b', 'y', 'e'}})),
                     Rtcp(0, 204, Concat({Prefix(SenderInfo(7), 4), Text("TESTdata")})), Rtcp(0, 207, Filled(4, 1))})), true},
    {Frame(0, Rtp({.extension = true, .csrc = {1, 2, 3}}, Concat({{0, 1, 0, 1, 1, 2, 3, 4}, Filled(188, 0x47)}))), false},
    {Frame(0, Rtp({.payloadType = 32}, {0x04, 0x05, 0x1A, 0xB6, 1})), false},
  };
  for (const auto &row : cases)
  {
    const Bytes &input = row.input;
    bool sawFailure = false;
    bool sawSuccess = false;
    // More countdowns than the parse makes allocations: the last ones refuse none.
    for (long countdown = 0; countdown < 80; countdown++)
    {
      CInterleavedPacket frame;
      // Arms the refusal: the given number of allocations succeed before one is refused, so the
      // loop moves the failure through the parse one allocation at a time.
      PlatformFailAllocationAfter(countdown);
      const HRESULT result = ParseFrame(frame, input);
      // Disarmed directly after the parse; otherwise a pending refusal could hit the reference
      // parse below and spoil the comparison.
      PlatformFailAllocationAfter(-1);
      if (result == E_OUTOFMEMORY)
      {
        sawFailure = true;
        EXPECT_EQ(0u, frame.GetSize());
        EXPECT_EQ(0u, frame.GetPackets()->Count());
        continue;
      }
      // A refused allocation inside a packet may also make a later class take the octets; the
      // frame is then whole and consistent.
      ASSERT_EQ(static_cast<HRESULT>(input.size()), result) << "countdown " << countdown;
      ExpectConsistent(frame, result, static_cast<unsigned>(input.size()));
      CInterleavedPacket reference;
      ASSERT_EQ(result, ParseFrame(reference, input));
      // Overwritten in each round that did not fail, so the last such round decides. Early rounds
      // may end with "rtp" instead of "ts" because a class was refused its copy; once the
      // countdown outlasts the parse, the kinds must be those of an undisturbed one.
      sawSuccess = KindsOf(reference) == KindsOf(frame);
    }
    EXPECT_EQ(row.canFail, sawFailure);
    EXPECT_TRUE(sawSuccess);
  }
}

// ---- Frames captured from a real server ----

struct CaptureCase
{
  const char *name;
  const char *file;
  const char *mediaKind; // class of the channel 0 packets
  // The exact frame counts of the fixture; a parser that skipped or merged frames would miss them
  // even if each frame it did return looked right.
  unsigned rtpFrames;
  unsigned rtcpFrames;
};

const CaptureCase kCaptureCases[] = {
  {"tcp_transport_stream", "gst-tcp-frames.bin", "ts", 200, 1},
  {"tcp_mpeg_audio", "gst-two-tcp-frames.bin", "audio", 78, 1},
  {"udp_transport_stream", "gstudp-udp-frames.bin", "ts", 31, 1},
};

class CapturedFrames : public ::testing::TestWithParam<CaptureCase>
{
};

// Walks a capture by advancing over the octets each Parse consumed. Channel 0 carries the media
// and channel 1 the RTCP compounds. One frame object serves the whole walk, so it is also reused
// from frame to frame.
TEST_P(CapturedFrames, ParseIntoWholeMediaUnits)
{
  const CaptureCase &row = GetParam();
  const Bytes capture = testsupport::ReadFixture(row.file);
  ASSERT_FALSE(capture.empty());
  const ExactInput input(capture);

  unsigned position = 0;
  unsigned rtpFrames = 0;
  unsigned rtcpFrames = 0;
  unsigned previousSequence = RTP_VALUE_NOT_SET;
  CInterleavedPacket frame;
  while (position < input.Size())
  {
    // The whole rest of the capture is offered, as the receive buffer is.
    const HRESULT result = frame.Parse(input.Data() + position, input.Size() - position);
    // Has to stop the test here: a result of 0 would never advance the position, and a negative
    // one would turn into a huge step once cast to unsigned.
    ASSERT_GT(result, 0) << "at offset " << position;
    position += static_cast<unsigned>(result);
    if (frame.GetChannel() == 1)
    {
      rtcpFrames++;
      EXPECT_EQ("sr,sdes", KindsOf(frame));
      continue;
    }
    ASSERT_EQ(0u, frame.GetChannel());
    ASSERT_EQ(row.mediaKind, KindsOf(frame));
    rtpFrames++;
    const auto *rtp = dynamic_cast<const CRtpPacket *>(frame.GetPackets()->ItemAt(0));
    ASSERT_NE(nullptr, rtp);
    // The first packet has no predecessor to compare with. The mask lets the 16-bit number wrap,
    // so 65535 is followed by 0.
    if (previousSequence != RTP_VALUE_NOT_SET)
    {
      EXPECT_EQ((previousSequence + 1) & 0xFFFF, rtp->GetSequenceNumber());
    }
    previousSequence = rtp->GetSequenceNumber();
    const unsigned char *payload = rtp->GetPayload();
    const unsigned size = rtp->GetPayloadSize();
    ASSERT_NE(nullptr, payload);
    if (std::string(row.mediaKind) == "ts")
    {
      // MPEG transport packets are 188 octets long and start with 0x47. Checking every start shows
      // that the payload begins at the right octet and ends on a whole packet.
      ASSERT_EQ(0u, size % 188);
      for (unsigned offset = 0; offset < size; offset += 188)
        ASSERT_EQ(0x47, payload[offset]) << "transport packet at " << offset;
    }
    else
    {
      // MPEG audio frames start at the payload, right after the audio-specific header.
      EXPECT_EQ(frame.GetSize() - 4 - 12 - 4, size);
      // The cast needs no check because KindsOf has already matched the exact class. Offset 0
      // means that the payload starts an audio frame and does not continue one.
      EXPECT_EQ(0u, static_cast<const CMpegAudioRtpPacket *>(rtp)->GetFragmentationOffset());
      // The sync word of an MPEG audio frame is 11 set bits: all of the first octet and the top
      // three of the second.
      EXPECT_EQ(0xFF, payload[0]);
      EXPECT_EQ(0xE0, payload[1] & 0xE0);
    }
  }
  EXPECT_EQ(input.Size(), position);
  EXPECT_EQ(row.rtpFrames, rtpFrames);
  EXPECT_EQ(row.rtcpFrames, rtcpFrames);
}

INSTANTIATE_TEST_SUITE_P(, CapturedFrames, ::testing::ValuesIn(kCaptureCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CapturedControlFrame, SenderReportAndDescriptionFields)
{
  const std::vector<Bytes> frames = SplitFrames(testsupport::ReadFixture("gst-tcp-frames.bin"));
  // Points into the vector above, which must outlive it. The second octet of a frame is its
  // channel, and the capture has one frame on channel 1.
  const Bytes *control = nullptr;
  for (const Bytes &frame : frames)
    if (frame[1] == 1)
      control = &frame;
  ASSERT_NE(nullptr, control);

  CInterleavedPacket frame;
  ASSERT_EQ(static_cast<HRESULT>(control->size()), ParseFrame(frame, *control));
  const auto *report = dynamic_cast<const CSenderReportRtcpPacket *>(frame.GetPackets()->ItemAt(0));
  const auto *description = dynamic_cast<const CSourceDescriptionRtcpPacket *>(frame.GetPackets()->ItemAt(1));
  ASSERT_NE(nullptr, report);
  ASSERT_NE(nullptr, description);
  EXPECT_EQ(0x12CCCA5Du, report->GetSynchronizationSourceIdentifier());
  EXPECT_EQ(0xEED45E99FCD3F184ull, report->GetNtpTimestamp());
  EXPECT_EQ(0x21Eu, report->GetSenderPacketCount());
  EXPECT_EQ(0u, report->GetReportBlocks()->Count());
  ASSERT_EQ(1u, description->GetChunks()->Count());
  const CSourceDescriptionChunk *chunk = description->GetChunks()->ItemAt(0);
  EXPECT_EQ(0x12CCCA5Du, chunk->GetSynchronizationSourceIdentifier());
  // The size includes the padding: SSRC 4, name 2 + 28, tool 2 + 9 and the end octet make 46,
  // rounded up to 48.
  EXPECT_EQ(48u, chunk->GetSize());
  ASSERT_EQ(3u, chunk->GetItems()->Count());
  const auto *cname = dynamic_cast<const CTextSourceDescriptionItem *>(chunk->GetItems()->ItemAt(0));
  const auto *tool = dynamic_cast<const CToolSourceDescriptionItem *>(chunk->GetItems()->ItemAt(1));
  ASSERT_NE(nullptr, cname);
  ASSERT_NE(nullptr, tool);
  EXPECT_STREQ(L"user4197406507@host-6a4805d2", cname->GetText());
  EXPECT_STREQ(L"GStreamer", tool->GetText());
}

// ---- Robustness: random and mutated frames ----

namespace
{
// Any outcome is acceptable as long as it is consistent; the random tests do not predict which
// input is valid.
void ParseChecked(const Bytes &bytes)
{
  const ExactInput input(bytes);
  CInterleavedPacket frame;
  const HRESULT result = frame.Parse(input.Data(), input.Size());
  ExpectConsistent(frame, result, input.Size());
}

// A random packet body: mostly plausible headers so that the deep paths are reached.
Bytes RandomBody(std::mt19937 &random)
{
  std::uniform_int_distribution<int> octet(0, 255);
  std::uniform_int_distribution<int> length(0, 120);
  Bytes body(static_cast<size_t>(length(random)));
  for (auto &value : body)
    value = static_cast<unsigned char>(octet(random));
  // Three of four bodies get version 2 in the top two bits, keeping the lower six random; with
  // another version the parser would give up at the first octet.
  if (!body.empty() && random() % 4 != 0)
    body[0] = static_cast<unsigned char>(0x80 | (body[0] & 0x3F));
  // Half of them get a second octet from 192 to 223, a range that holds the RTCP types 200 to 204
  // and also unknown ones.
  if (body.size() > 1 && random() % 2 == 0)
    body[1] = static_cast<unsigned char>(192 + random() % 32);
  if (body.size() > 3 && random() % 2 == 0)
  {
    // Gives a length from 0 to size / 4 + 1. For 40 octets that is 0 to 11 where 9 would fit
    // exactly, so lengths fall short, match and reach past the end. The added 2 also keeps the
    // divisor above 0.
    const unsigned words = static_cast<unsigned>(random() % (body.size() / 4 + 2));
    body[2] = static_cast<unsigned char>(words >> 8);
    body[3] = static_cast<unsigned char>(words);
  }
  return body;
}

void Mutate(Bytes &bytes, std::mt19937 &random)
{
  // Without this the remainder by bytes.size() below would divide by zero.
  if (bytes.empty())
    return;
  const unsigned changes = 1 + static_cast<unsigned>(random() % 4);
  for (unsigned i = 0; i < changes; i++)
  {
    const size_t at = random() % bytes.size();
    switch (random() % 4)
    {
    case 0:
      bytes[at] = static_cast<unsigned char>(random());
      break;
    case 1:
      bytes[at] ^= static_cast<unsigned char>(1u << (random() % 8));
      break;
    case 2:
      // Keeps at least one octet, so the next change still has something to pick from, and never
      // makes the input longer.
      bytes.resize(at + 1); // cut
      break;
    default:
      bytes[at] = static_cast<unsigned char>(bytes[at] + 1);
      break;
    }
  }
}
} // namespace

TEST(FrameRobustness, RandomFrames)
{
  // A fixed seed repeats the same sequence in every run, so the frame number in a failure message
  // is enough to find the input again.
  std::mt19937 random(20240611);
  for (int i = 0; i < 4000; i++)
  {
    Bytes body = RandomBody(random);
    // A third of the frames hold two bodies in a row, which can form a compound.
    if (random() % 3 == 0)
      body = Concat({body, RandomBody(random)});
    Bytes frame = Frame(static_cast<unsigned>(random() % 4), body);
    if (random() % 5 == 0)
      Mutate(frame, random); // also breaks the frame header and its length
    ParseChecked(frame);
    // A failed ASSERT inside ParseChecked does not end this loop by itself.
    if (HasFatalFailure())
      FAIL() << "random frame " << i;
  }
}

TEST(FrameRobustness, MutatedCapturedFrames)
{
  std::vector<Bytes> seeds;
  for (const char *file : {"gst-tcp-frames.bin", "gst-two-tcp-frames.bin", "gstudp-udp-frames.bin"})
  {
    const std::vector<Bytes> frames = SplitFrames(testsupport::ReadFixture(file));
    // Takes every RTCP frame but only each 25th other one, because the media frames of a capture
    // are much alike and would crowd out the rest.
    for (size_t i = 0; i < frames.size(); i++)
      if (frames[i][1] == 1 || i % 25 == 0)
        seeds.push_back(frames[i]);
  }
  // Hand-made compounds reach the report blocks, goodbye reasons and application packets the
  // captures do not carry.
  seeds.push_back(Frame(1, Concat({Rtcp(1, 200, Concat({SenderInfo(1), ReportBlock(2), {1, 2, 3, 4}})),
                                   Rtcp(1, 203, Concat({Prefix(SenderInfo(7), 4), {3, 'b', 'y', 'e'}})),
                                   Rtcp(0, 204, Concat({Prefix(SenderInfo(7), 4), Text("TESTdata")}))})));
  // Combines all optional parts: two CSRC entries, an extension with one word of data, a 4-octet
  // video header, one payload octet and two octets of padding, whose last one holds the count 2.
  seeds.push_back(Frame(0, Rtp({.padding = true, .extension = true, .payloadType = 32, .csrc = {1, 2}},
                               Concat({{0, 1, 0, 1, 1, 2, 3, 4}, {0x04, 0x05, 0x1A, 0xB6, 9, 0, 2}}))));
  ASSERT_GT(seeds.size(), 10u);

  std::mt19937 random(7);
  for (int i = 0; i < 6000; i++)
  {
    // A copy, so that mutations do not pile up in the seed.
    Bytes frame = seeds[random() % seeds.size()];
    Mutate(frame, random);
    ParseChecked(frame);
    if (HasFatalFailure())
      FAIL() << "mutation " << i;
  }
}

// What a parse leaves in a frame object, to compare one object reused with a fresh one.
std::string Describe(const CInterleavedPacket &frame, HRESULT result)
{
  // Puts all compared values into one string, so a single comparison covers them and a failure
  // prints both sides. RTCP packets are compared by class, size and padding only.
  std::string text = std::to_string(result) + "/" + std::to_string(frame.GetSize()) + "/" + std::to_string(frame.GetChannel()) + "/" +
                     KindsOf(frame);
  for (unsigned i = 0; i < frame.GetPackets()->Count(); i++)
  {
    const CBaseRtpPacket *packet = frame.GetPackets()->ItemAt(i);
    text += "|" + std::to_string(packet->GetSize()) + "," + std::to_string(packet->GetPaddingSize());
    if (const auto *rtp = dynamic_cast<const CRtpPacket *>(packet))
    {
      text += "," + std::to_string(rtp->GetSequenceNumber()) + "," + std::to_string(rtp->GetPayloadSize()) + ",";
      // A null payload gets its own word so that it differs from an empty one. The explicit size
      // keeps zero octets inside the payload from ending the text.
      text += (rtp->GetPayload() == nullptr) ? std::string("null") : std::string(reinterpret_cast<const char *>(rtp->GetPayload()), rtp->GetPayloadSize());
      text += "," + std::to_string(rtp->GetContributeSourceIdentifiers()->Count()) + "," + std::to_string(rtp->GetExtensionSize());
    }
  }
  return text;
}

// The frame object keeps its packets for the next parses: a reused object must give exactly what a
// fresh one gives, frame after frame of changing kinds, sizes, payloads and failures.
TEST(FrameReuse, GivesWhatAFreshObjectGives)
{
  // Sizes go from no payload to 5000 octets and the kinds change, so stale payload, CSRC entries
  // or padding of a longer packet would show in a shorter one after it. The version 1 frame adds a
  // failure in between.
  std::vector<Bytes> seeds = {kTransportStreamFrame,
                              Frame(0, Rtp({})),
                              Frame(0, Rtp({.padding = true}, Concat({Filled(7, 0x11), {3, 3, 3}}))),
                              Frame(0, Rtp({.payloadType = 32, .csrc = {1, 2}}, Filled(40, 0x22))),
                              Frame(0, Rtp({.payloadType = 14}, Filled(3, 0x33))),
                              Frame(0, Rtp({.payloadType = 96}, Filled(5000, 0x44))),
                              Frame(1, Concat({kSenderReport, kSourceDescription})),
                              Frame(1, Concat({kSourceDescription, kSourceDescription, kSenderReport})),
                              Frame(0, Rtp({.version = 1}, Filled(10, 0x55)))};
  for (const Bytes &frame : SplitFrames(testsupport::ReadFixture("gst-tcp-frames.bin")))
    if (seeds.size() < 40)
      seeds.push_back(frame);

  std::mt19937 random(11);
  // Lives outside the loop and carries its packets from one round to the next, while the fresh
  // object is made anew each time from the same input.
  CInterleavedPacket reused;
  for (int i = 0; i < 3000; i++)
  {
    Bytes bytes = seeds[random() % seeds.size()];
    if (random() % 4 == 0)
      Mutate(bytes, random);
    const ExactInput input(bytes);
    CInterleavedPacket fresh;
    const HRESULT expected = fresh.Parse(input.Data(), input.Size());
    const HRESULT result = reused.Parse(input.Data(), input.Size());
    // Stops at the first difference, since the reused object's later results depend on what this
    // round left in it.
    ASSERT_EQ(Describe(fresh, expected), Describe(reused, result)) << "frame " << i;
  }
}
