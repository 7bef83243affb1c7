/*
 * The checks parse the input once, keep the outcome as a text summary and hold the result code
 * against what the size and the first four octets imply. For a parsed frame, control goes down
 * from the frame to its packets and then to their classes, each level comparing getters with the
 * raw octets at that place. Deeper levels index and subtract on the strength of earlier
 * expectations, so they stop once the shared CInvariants holds a failure. Last, the input is
 * parsed again at its exact length and into objects already used, and each summary must equal the
 * first.
 */
#pragma once

// Checks of CInterleavedPacket::Parse (and through it the packet factory and every RTP and RTCP
// class) on received octets, given in a block of exactly their size.

#include "fuzz/FuzzChecks.h"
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

#include <typeinfo>

namespace fuzzchecks
{
namespace interleaved
{
// A frame the object is given before the input: what the input leaves must not depend on it.
constexpr unsigned char kEarlierFrame[] = {'$', 7, 0, 16, 0x80, 33, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 1, 2, 3, 4};

inline HRESULT ParseBytes(CInterleavedPacket &frame, const uint8_t *data, size_t size)
{
  // This block is freed on return, so the later checks would read freed memory if the frame kept
  // pointers into it instead of its own copy.
  const CExactBytes bytes(data, size);
  return frame.Parse(bytes.Get(), bytes.Size());
}

// The result, the frame's fields and each packet's class and size, for comparing two parses.
inline std::string Summarise(HRESULT result, const CInterleavedPacket &frame)
{
  // A successful parse of kEarlierFrame (channel 7, length field 16 after the 4-octet header)
  // starts the text with "20 20 7".
  std::string summary = std::to_string(result) + " " + std::to_string(frame.GetSize()) + " " + std::to_string(frame.GetChannel());
  const CBaseRtpPacketCollection *packets = frame.GetPackets();
  for (unsigned i = 0; i < packets->Count(); i++)
  {
    const CBaseRtpPacket &packet = *packets->ItemAt(i);
    // Applied to a reference, typeid gives the class of the object itself, not the base. Its text
    // depends on the compiler, so it serves only for comparison within one build.
    summary += std::string(" ") + typeid(packet).name() + "/" + std::to_string(packet.GetSize());
  }
  return summary;
}

// The MPEG payload classes are chosen by payload type; each skips its 4-octet header.
inline void CheckRtpClass(CInvariants &invariants, const CRtpPacket *rtp)
{
  const unsigned payloadType = rtp->GetPayloadType();
  // The qualified call bypasses any override and gives the whole RTP payload; the plain calls
  // below give what the particular class presents as its payload.
  const unsigned payloadSize = rtp->CRtpPacket::GetPayloadSize();
  const bool transportStream = dynamic_cast<const CMpeg2TransportStreamRtpPacket *>(rtp) != nullptr;
  const bool video = dynamic_cast<const CMpeg1OrMpeg2VideoRtpPacket *>(rtp) != nullptr;
  const bool audio = dynamic_cast<const CMpegAudioRtpPacket *>(rtp) != nullptr;
  FUZZ_EXPECT(invariants, transportStream == (payloadType == MPEG2_TRANSPORT_STREAM_RTP_PAYLOAD_TYPE));
  // A payload too short for the 4-octet header must stay in the general class: 3 octets of this
  // type are not a video packet, 4 are.
  FUZZ_EXPECT(invariants, video == (payloadType == MPEG1_OR_MPEG2_VIDEO_RTP_PAYLOAD_TYPE && payloadSize >= 4));
  FUZZ_EXPECT(invariants, audio == (payloadType == MPEG_AUDIO_RTP_PAYLOAD_TYPE && payloadSize >= 4));
  if (video || audio)
  {
    // A payload of exactly 4 octets leaves size 0, yet the pointer must still stand just behind
    // the header and not be null.
    FUZZ_EXPECT(invariants, rtp->GetPayloadSize() == payloadSize - 4);
    FUZZ_EXPECT(invariants, rtp->GetPayload() == rtp->CRtpPacket::GetPayload() + 4);
  }
  else
    FUZZ_EXPECT(invariants, rtp->GetPayloadSize() == payloadSize && rtp->GetPayload() == rtp->CRtpPacket::GetPayload());
  if (const auto *mpegVideo = dynamic_cast<const CMpeg1OrMpeg2VideoRtpPacket *>(rtp))
  {
    // Outside picture types 1 to 4 both codes must read UINT_MAX, the mark for "not present";
    // within them no value is demanded here.
    const bool vectors = mpegVideo->GetPictureType() >= 1 && mpegVideo->GetPictureType() <= 4;
    FUZZ_EXPECT(invariants, vectors || (mpegVideo->GetBackwardFCode() == UINT_MAX && mpegVideo->GetForwardFCode() == UINT_MAX));
  }
}

// An RTP packet takes the rest of the frame: its header, CSRC list, extension, payload and
// padding add up to its size, and its payload is the octets of the frame at that place.
inline void CheckRtp(CInvariants &invariants, const CRtpPacket *rtp, const uint8_t *packet, unsigned available)
{
  FUZZ_EXPECT(invariants, rtp->GetBaseType() == BASE_RTP_PACKET_TYPE_RTP && rtp->GetVersion() == RTP_PACKET_VERSION);
  FUZZ_EXPECT(invariants, rtp->GetSize() == available);
  const unsigned contributors = rtp->GetContributeSourceIdentifiers()->Count();
  FUZZ_EXPECT(invariants, contributors == (packet[0] & 0x0Fu));
  // GetExtensionSize counts only the extension's data, so the 4 octets of profile and length in
  // front of it are added. With the 12-octet fixed header, 2 contributors and 8 octets of
  // extension data, the payload starts at 12 + 8 + 12 = 32.
  const unsigned extension = rtp->IsExtension() ? 4 + rtp->GetExtensionSize() : 0;
  const unsigned payloadSize = rtp->CRtpPacket::GetPayloadSize();
  const unsigned header = RTP_PACKET_HEADER_SIZE + 4 * contributors + extension;
  FUZZ_EXPECT(invariants, header + payloadSize + rtp->GetPaddingSize() == rtp->GetSize());
  FUZZ_EXPECT(invariants, (payloadSize > 0) == (rtp->CRtpPacket::GetPayload() != nullptr));
  if (rtp->IsExtension() && rtp->GetExtensionSize() > 0)
    TouchBytes(rtp->GetExtensionData(), rtp->GetExtensionSize());
  // The comparison below reads the frame at packet + header, so the range must lie inside it. The
  // second test also catches a sum that matched the packet size only by unsigned wrap-around.
  if (!invariants.Holds() || header + payloadSize > available)
    return;
  // An empty payload has a null pointer, which memcmp must not be given even for a length of 0.
  if (payloadSize > 0)
    FUZZ_EXPECT(invariants, std::memcmp(rtp->CRtpPacket::GetPayload(), packet + header, payloadSize) == 0);
  CheckRtpClass(invariants, rtp);
}

inline void CheckSourceDescription(CInvariants &invariants, const CSourceDescriptionRtcpPacket *description)
{
  const CSourceDescriptionChunkCollection *chunks = description->GetChunks();
  for (unsigned i = 0; i < chunks->Count(); i++)
  {
    const CSourceDescriptionChunk *chunk = chunks->ItemAt(i);
    // A chunk is a 4-octet source identifier and an item list closed by a zero octet and padded to
    // a multiple of 4, hence at least 8.
    FUZZ_EXPECT(invariants, chunk->GetSize() >= 8 && chunk->GetSize() % 4 == 0);
    const CSourceDescriptionItemCollection *items = chunk->GetItems();
    for (unsigned j = 0; j < items->Count(); j++)
    {
      const CSourceDescriptionItem *item = items->ItemAt(j);
      FUZZ_EXPECT(invariants, item->GetType() <= 8);
      // Type 0 ends the item list and has no length octet or data, so the size relation below does
      // not apply to it.
      if (item->GetType() == 0)
        continue;
      // The 2 added octets are the item's type and length: 5 octets of data make an item of 7.
      // Items without data must not appear in the collection.
      FUZZ_EXPECT(invariants, item->GetDataSize() > 0 && item->GetSize() == item->GetDataSize() + 2);
      TouchBytes(item->GetData(), item->GetDataSize());
      if (const auto *text = dynamic_cast<const CTextSourceDescriptionItem *>(item))
        TouchText(text->GetText());
    }
  }
}

// The classes of the known packet types read their payload whole.
inline void CheckRtcpClass(CInvariants &invariants, const CRtcpPacket *rtcp)
{
  const unsigned payloadSize = rtcp->GetPayloadSize();
  if (const auto *sender = dynamic_cast<const CSenderReportRtcpPacket *>(rtcp))
  {
    FUZZ_EXPECT(invariants, sender->GetReportBlocks()->Count() == rtcp->GetCount());
    // The three parts must use up the payload, so a report block lost or counted twice shows as a
    // wrong sum.
    FUZZ_EXPECT(invariants, SENDER_REPORT_SENDER_INFO_SIZE + REPORT_BLOCK_SIZE * rtcp->GetCount() +
                                    sender->GetProfileSpecificExtensionsSize() == payloadSize);
    TouchBytes(sender->GetProfileSpecificExtensions(), sender->GetProfileSpecificExtensionsSize());
  }
  if (const auto *receiver = dynamic_cast<const CReceiverReportRtcpPacket *>(rtcp))
  {
    FUZZ_EXPECT(invariants, receiver->GetReportBlocks()->Count() == rtcp->GetCount());
    // The 4 is the receiver's own source identifier. With 24-octet blocks, a count of 2 and no
    // extensions the payload is 4 + 48 = 52.
    FUZZ_EXPECT(invariants, 4 + REPORT_BLOCK_SIZE * rtcp->GetCount() + receiver->GetProfileSpecificExtensionsSize() == payloadSize);
    TouchBytes(receiver->GetProfileSpecificExtensions(), receiver->GetProfileSpecificExtensionsSize());
  }
  if (const auto *description = dynamic_cast<const CSourceDescriptionRtcpPacket *>(rtcp))
    CheckSourceDescription(invariants, description);
  if (const auto *goodbye = dynamic_cast<const CGoodbyeRtcpPacket *>(rtcp))
  {
    FUZZ_EXPECT(invariants, goodbye->GetIdentifiers()->Count() == rtcp->GetCount());
    // The flag and the pointer must agree; a goodbye without a reason has a null text, which
    // TouchText accepts.
    FUZZ_EXPECT(invariants, goodbye->IsReason() == (goodbye->GetReason() != nullptr));
    TouchText(goodbye->GetReason());
  }
  if (const auto *application = dynamic_cast<const CApplicationRtcpPacket *>(rtcp))
  {
    FUZZ_EXPECT(invariants, application->GetApplicationDataSize() + APPLICATION_RTCP_PACKET_MINIMUM_PAYLOAD_SIZE == payloadSize);
    TouchText(application->GetName());
    TouchBytes(application->GetApplicationData(), application->GetApplicationDataSize());
  }
}

// An RTCP packet takes exactly its own length: the common header, payload and padding.
inline void CheckRtcp(CInvariants &invariants, const CRtcpPacket *rtcp, const uint8_t *packet, unsigned available)
{
  FUZZ_EXPECT(invariants, rtcp->GetBaseType() == BASE_RTP_PACKET_TYPE_RTCP && rtcp->GetVersion() == RTCP_PACKET_VERSION);
  // The RTCP length field counts 32-bit words, so no packet size can be other than a multiple of
  // 4.
  FUZZ_EXPECT(invariants, rtcp->GetSize() <= available && rtcp->GetSize() % 4 == 0);
  // The whole second octet is the type here, while in RTP its top bit is the marker.
  FUZZ_EXPECT(invariants, rtcp->GetPacketType() == packet[1] && IsRtcpPacketType(packet[1]));
  FUZZ_EXPECT(invariants, rtcp->GetCount() == (packet[0] & 0x1Fu));
  const unsigned payloadSize = rtcp->GetPayloadSize();
  FUZZ_EXPECT(invariants, RTCP_PACKET_HEADER_SIZE + payloadSize + rtcp->GetPaddingSize() == rtcp->GetSize());
  FUZZ_EXPECT(invariants, (payloadSize > 0) == (rtcp->GetPayload() != nullptr));
  if (!invariants.Holds())
    return;
  if (payloadSize > 0)
    FUZZ_EXPECT(invariants, std::memcmp(rtcp->GetPayload(), packet + RTCP_PACKET_HEADER_SIZE, payloadSize) == 0);
  const bool known = packet[1] >= SENDER_REPORT_RTCP_PACKET_TYPE && packet[1] <= APPLICATION_RTCP_PACKET_TYPE;
  // Exactly one side may hold: a type in the known range must not end up in the unknown class, and
  // a type outside it must.
  FUZZ_EXPECT(invariants, known != (dynamic_cast<const CUnknownRtcpPacket *>(rtcp) != nullptr));
  CheckRtcpClass(invariants, rtcp);
}

// A parsed frame: its packets lie one after the other and fill it exactly.
inline void CheckFrame(CInvariants &invariants, const CInterleavedPacket &frame, HRESULT result, const uint8_t *data, size_t size)
{
  const unsigned frameSize = static_cast<unsigned>(result);
  FUZZ_EXPECT(invariants, size >= INTERLEAVED_PACKET_HEADER_SIZE && data[0] == INTERLEAVED_PACKET_MAGIC);
  FUZZ_EXPECT(invariants, frameSize <= size && frameSize == frame.GetSize());
  // The length is big-endian and leaves out the frame's own header: octets 0 and 16 give 4 + 16 =
  // 20.
  FUZZ_EXPECT(invariants, frameSize == INTERLEAVED_PACKET_HEADER_SIZE + ((unsigned{data[2]} << 8) | data[3]));
  FUZZ_EXPECT(invariants, frame.GetChannel() == data[1]);
  if (!invariants.Holds())
    return;
  const CBaseRtpPacketCollection *packets = frame.GetPackets();
  unsigned position = INTERLEAVED_PACKET_HEADER_SIZE;
  for (unsigned i = 0; i < packets->Count() && invariants.Holds(); i++)
  {
    const CBaseRtpPacket *packet = packets->ItemAt(i);
    // A size above 0 keeps the walk moving, and the upper bound keeps position at or below
    // frameSize, so the unsigned subtraction cannot wrap in the next round.
    FUZZ_EXPECT(invariants, packet->GetSize() > 0 && packet->GetSize() <= frameSize - position);
    if (!invariants.Holds())
      break;
    if (const auto *rtp = dynamic_cast<const CRtpPacket *>(packet))
      CheckRtp(invariants, rtp, data + position, frameSize - position);
    else if (const auto *rtcp = dynamic_cast<const CRtcpPacket *>(packet))
      CheckRtcp(invariants, rtcp, data + position, frameSize - position);
    else
      FUZZ_EXPECT(invariants, !"a packet is RTP or RTCP");
    position += packet->GetSize();
  }
  // Octets left over after the last packet fail here. After an early stop this may fail too, but
  // the first failure recorded stays.
  FUZZ_EXPECT(invariants, position == frameSize);
}

inline std::string Check(const uint8_t *data, size_t size)
{
  CInvariants invariants;
  CInterleavedPacket frame;
  const HRESULT result = ParseBytes(frame, data, size);
  // Taken now because the same object is parsed into again at the end.
  const std::string summary = Summarise(result, frame);

  FUZZ_EXPECT(invariants, result >= 0 || result == HRESULT_FROM_WIN32(ERROR_MORE_DATA) || result == E_OUTOFMEMORY);
  if (size < INTERLEAVED_PACKET_HEADER_SIZE)
    FUZZ_EXPECT(invariants, result == HRESULT_FROM_WIN32(ERROR_MORE_DATA));
  // Result 0 means "not a frame", and it needs a full header: with fewer octets even a wrong first
  // octet must answer "more data".
  FUZZ_EXPECT(invariants, (result == 0) == (size >= INTERLEAVED_PACKET_HEADER_SIZE && data[0] != INTERLEAVED_PACKET_MAGIC));
  // "More data" exactly while the frame is incomplete; a refused packet only in a whole frame.
  const bool whole = size >= INTERLEAVED_PACKET_HEADER_SIZE && data[0] == INTERLEAVED_PACKET_MAGIC &&
                     INTERLEAVED_PACKET_HEADER_SIZE + ((unsigned{data[2]} << 8) | data[3]) <= size;
  // With length field 16 and only 10 octets given, 20 exceeds 10, so the frame counts as
  // incomplete.
  const bool incomplete = size < INTERLEAVED_PACKET_HEADER_SIZE || (data[0] == INTERLEAVED_PACKET_MAGIC && !whole);
  FUZZ_EXPECT(invariants, (result == HRESULT_FROM_WIN32(ERROR_MORE_DATA)) == incomplete);
  if (result == E_OUTOFMEMORY)
    FUZZ_EXPECT(invariants, whole);
  // Any other result must leave the object empty. The channel is then UINT_MAX, since 0 is a valid
  // channel.
  if (result > 0)
    CheckFrame(invariants, frame, result, data, size);
  else
    FUZZ_EXPECT(invariants, frame.GetSize() == 0 && frame.GetChannel() == UINT_MAX && frame.GetPackets()->Count() == 0);

  // A frame ends where its length says: its own octets parse to the same frame.
  if (result > 0 && invariants.Holds())
  {
    CInterleavedPacket exact;
    FUZZ_EXPECT(invariants, Summarise(ParseBytes(exact, data, static_cast<size_t>(result)), exact) == summary);
  }
  // The same object given another frame first, and the same object given the input again.
  CInterleavedPacket reused;
  // Its channel 7 and its packet would show up in the next summary if a parse did not clear them.
  ParseBytes(reused, kEarlierFrame, sizeof(kEarlierFrame));
  // The frame is passed by reference, so it is summarised as it stands after the parse, whatever
  // the order in which the arguments are evaluated.
  FUZZ_EXPECT(invariants, Summarise(ParseBytes(reused, data, size), reused) == summary);
  // Here the object still holds the input's own result, so packets added to the old ones instead
  // of replacing them would change the summary.
  FUZZ_EXPECT(invariants, Summarise(ParseBytes(frame, data, size), frame) == summary);
  return invariants.Failure();
}
} // namespace interleaved
} // namespace fuzzchecks
