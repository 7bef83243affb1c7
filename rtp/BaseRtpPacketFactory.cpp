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

namespace
{
enum class Attempt
{
  Accepted,
  Refused,
  OutOfMemory,
};

template <typename TPacket> Attempt TryCandidate(const unsigned char *data, unsigned length, CBaseRtpPacket *&packet)
{
  std::unique_ptr<TPacket> candidate(new (std::nothrow) TPacket());
  if (candidate == nullptr)
    return Attempt::OutOfMemory;
  if (!candidate->Parse(data, length))
    return Attempt::Refused;
  packet = candidate.release();
  return Attempt::Accepted;
}

// The RTCP candidates in their order: the five read packet types, then the catch-all for the
// other RTCP types.
Attempt TryRtcp(const unsigned char *data, unsigned length, CBaseRtpPacket *&packet)
{
  Attempt attempt = Attempt::Refused;
  switch (data[1])
  {
  case SENDER_REPORT_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CSenderReportRtcpPacket>(data, length, packet);
    break;
  case RECEIVER_REPORT_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CReceiverReportRtcpPacket>(data, length, packet);
    break;
  case SOURCE_DESCRIPTION_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CSourceDescriptionRtcpPacket>(data, length, packet);
    break;
  case GOODBYE_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CGoodbyeRtcpPacket>(data, length, packet);
    break;
  case APPLICATION_RTCP_PACKET_TYPE:
    attempt = TryCandidate<CApplicationRtcpPacket>(data, length, packet);
    break;
  default:
    break;
  }
  if (attempt != Attempt::Refused)
    return attempt;
  return TryCandidate<CUnknownRtcpPacket>(data, length, packet);
}

// The RTP candidates in their order: the class of the payload type, then plain RTP.
Attempt TryRtp(const unsigned char *data, unsigned length, CBaseRtpPacket *&packet)
{
  Attempt attempt = Attempt::Refused;
  switch (data[1] & 0x7F)
  {
  case MPEG2_TRANSPORT_STREAM_RTP_PAYLOAD_TYPE:
    attempt = TryCandidate<CMpeg2TransportStreamRtpPacket>(data, length, packet);
    break;
  case MPEG1_OR_MPEG2_VIDEO_RTP_PAYLOAD_TYPE:
    attempt = TryCandidate<CMpeg1OrMpeg2VideoRtpPacket>(data, length, packet);
    break;
  case MPEG_AUDIO_RTP_PAYLOAD_TYPE:
    attempt = TryCandidate<CMpegAudioRtpPacket>(data, length, packet);
    break;
  default:
    break;
  }
  if (attempt != Attempt::Refused)
    return attempt;
  return TryCandidate<CRtpPacket>(data, length, packet);
}
} // namespace

CBaseRtpPacket *CBaseRtpPacketFactory::CreateBaseRtpPacket(const unsigned char *data, unsigned length,
                                                           unsigned *consumed)
{
  if (consumed != nullptr)
    *consumed = 0;
  if (data == nullptr || length < 2 || consumed == nullptr)
    return nullptr;

  // Each class accepts only its own packet type (RTCP) or payload type (RTP), so only the classes
  // that can accept the octets are made and tried: the packet kept is the one the full order
  // would keep, without an allocation and a refused parse for every class before it.
  CBaseRtpPacket *packet = nullptr;
  Attempt attempt = IsRtcpPacketType(data[1]) ? TryRtcp(data, length, packet) : Attempt::Refused;
  if (attempt == Attempt::Refused)
    attempt = TryRtp(data, length, packet);
  if (attempt != Attempt::Accepted)
    return nullptr;
  *consumed = packet->GetSize();
  return packet;
}
