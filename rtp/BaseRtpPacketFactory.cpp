#include "rtp/BaseRtpPacketFactory.h"

#include "rtp/ApplicationRtcpPacket.h"
#include "rtp/GoodbyeRtcpPacket.h"
#include "rtp/Mpeg1OrMpeg2VideoRtpPacket.h"
#include "rtp/Mpeg2TransportStreamRtpPacket.h"
#include "rtp/MpegAudioRtpPacket.h"
#include "rtp/ReceiverReportRtcpPacket.h"
#include "rtp/SenderReportRtcpPacket.h"
#include "rtp/SourceDescriptionRtcpPacket.h"
#include "rtp/UnknownRtcpPacket.h"

#include <memory>
#include <new>
#include <typeinfo>

namespace
{
enum class Attempt
{
  Accepted,
  Refused,
  OutOfMemory,
};

// A spare of exactly the class TPacket, taken out of the spares; null when there is none.
template <typename TPacket> TPacket *TakeSpare(CBaseRtpPacketCollection *spares)
{
  for (unsigned i = 0; spares != nullptr && i < spares->Count(); i++)
    if (typeid(*spares->ItemAt(i)) == typeid(TPacket))
      return static_cast<TPacket *>(spares->Detach(i));
  return nullptr;
}

template <typename TPacket> Attempt TryCandidate(const unsigned char *data, unsigned length, CBaseRtpPacket *&packet, CBaseRtpPacketCollection *spares)
{
  TPacket *spare = TakeSpare<TPacket>(spares);
  std::unique_ptr<TPacket> candidate((spare != nullptr) ? spare : new (std::nothrow) TPacket());
  if (candidate == nullptr)
    return Attempt::OutOfMemory;
  if (!candidate->Parse(data, length))
  {
    if (spares != nullptr && spares->Add(candidate.get()))
      candidate.release();
    return Attempt::Refused;
  }
  packet = candidate.release();
  return Attempt::Accepted;
}

// The RTCP candidates in their order: the five read packet types, then the catch-all for the
// other RTCP types.
Attempt TryRtcp(const unsigned char *data, unsigned length, CBaseRtpPacket *&packet, CBaseRtpPacketCollection *spares)
{
  Attempt attempt = Attempt::Refused;
  switch (data[1])
  {
  case SENDER_REPORT_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CSenderReportRtcpPacket>(data, length, packet, spares);
    break;
  case RECEIVER_REPORT_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CReceiverReportRtcpPacket>(data, length, packet, spares);
    break;
  case SOURCE_DESCRIPTION_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CSourceDescriptionRtcpPacket>(data, length, packet, spares);
    break;
  case GOODBYE_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CGoodbyeRtcpPacket>(data, length, packet, spares);
    break;
  case APPLICATION_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CApplicationRtcpPacket>(data, length, packet, spares);
    break;
  default:
    break;
  }
  if (attempt != Attempt::Refused)
    return attempt;
  return TryCandidate<CUnknownRtcpPacket>(data, length, packet, spares);
}

// The RTP candidates in their order: the class of the payload type, then plain RTP.
Attempt TryRtp(const unsigned char *data, unsigned length, CBaseRtpPacket *&packet, CBaseRtpPacketCollection *spares)
{
  Attempt attempt = Attempt::Refused;
  switch (data[1] & RTP_PACKET_PAYLOAD_TYPE_MASK)
  {
  case MPEG2_TRANSPORT_STREAM_RTP_PAYLOAD_TYPE:
    attempt = TryCandidate<CMpeg2TransportStreamRtpPacket>(data, length, packet, spares);
    break;
  case MPEG1_OR_MPEG2_VIDEO_RTP_PAYLOAD_TYPE:
    attempt = TryCandidate<CMpeg1OrMpeg2VideoRtpPacket>(data, length, packet, spares);
    break;
  case MPEG_AUDIO_RTP_PAYLOAD_TYPE:
    attempt = TryCandidate<CMpegAudioRtpPacket>(data, length, packet, spares);
    break;
  default:
    break;
  }
  if (attempt != Attempt::Refused)
    return attempt;
  return TryCandidate<CRtpPacket>(data, length, packet, spares);
}
} // namespace

CBaseRtpPacket *CBaseRtpPacketFactory::CreateBaseRtpPacket(const unsigned char *data, unsigned length,
                                                           unsigned *consumed)
{
  return this->CreateBaseRtpPacket(data, length, consumed, nullptr);
}

CBaseRtpPacket *CBaseRtpPacketFactory::CreateBaseRtpPacket(const unsigned char *data, unsigned length, unsigned *consumed,
                                                           CBaseRtpPacketCollection *spares)
{
  if (consumed != nullptr)
    *consumed = 0;
  if (data == nullptr || length < 2 || consumed == nullptr)
    return nullptr;

  // Each class accepts only its own packet type (RTCP) or payload type (RTP), so only the classes
  // that can accept the octets are made and tried: the packet kept is the one the full order
  // would keep, without an allocation and a refused parse for every class before it.
  // A packet type octet of the RTCP range decides: an RTCP packet that fails to parse (a bad
  // length field, a count that does not fit) is refused, never read again as RTP, so its octets
  // cannot reach the stream as media.
  CBaseRtpPacket *packet = nullptr;
  const Attempt attempt = IsRtcpPacketType(data[1]) ? TryRtcp(data, length, packet, spares) : TryRtp(data, length, packet, spares);
  if (attempt != Attempt::Accepted)
    return nullptr;
  *consumed = packet->GetSize();
  return packet;
}
