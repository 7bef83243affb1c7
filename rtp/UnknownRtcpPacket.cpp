/*
 * Accepts RTCP packets whose type no other class reads, and clears itself on refusal.
 */
#include "rtp/UnknownRtcpPacket.h"

#include "rtp/ApplicationRtcpPacket.h"
#include "rtp/SenderReportRtcpPacket.h"

bool CUnknownRtcpPacket::Parse(const unsigned char *data, unsigned length)
{
  // The known types are consecutive, 200 to 204, so two bounds cover them.
  const bool known = length >= 2 && data != nullptr && data[1] >= SENDER_REPORT_RTCP_PACKET_TYPE &&
                     data[1] <= APPLICATION_RTCP_PACKET_TYPE;
  if (length < 2 || data == nullptr || !IsRtcpPacketType(data[1]) || known || !this->ParseHeader(data, length))
  {
    this->Clear();
    return false;
  }
  return true;
}
