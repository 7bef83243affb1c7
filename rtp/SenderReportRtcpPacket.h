/*
 * Declares the sender report packet, which is filled by Parse and then read through its getters.
 */
#pragma once

// RTCP sender report (packet type 200): the sender's information, one report block per source
// heard from, and any profile-specific extensions after the blocks.

#include "rtp/ReportBlock.h"
#include "rtp/RtcpPacket.h"

#include <cstdint>

constexpr unsigned SENDER_REPORT_RTCP_PACKET_TYPE = 200;
// The identifier (4), the NTP timestamp (8), the RTP timestamp (4) and the packet and octet counts
// (4 each). It equals REPORT_BLOCK_SIZE only by coincidence, so the two are not interchangeable.
constexpr unsigned SENDER_REPORT_SENDER_INFO_SIZE = 24;

class CSenderReportRtcpPacket : public CRtcpPacket
{
public:
  CSenderReportRtcpPacket();
  ~CSenderReportRtcpPacket() override;

  void Clear() override;
  bool Parse(const unsigned char *data, unsigned length) override;

  virtual unsigned GetSynchronizationSourceIdentifier() const;
  virtual uint64_t GetNtpTimestamp() const;
  virtual unsigned GetRtpTimestamp() const;
  virtual unsigned GetSenderPacketCount() const;
  virtual unsigned GetSenderOctetCount() const;
  // The packet owns these octets: the pointer is good only until the next Clear or Parse, or the
  // packet's end.
  virtual const unsigned char *GetProfileSpecificExtensions() const;
  virtual unsigned GetProfileSpecificExtensionsSize() const;
  virtual const CReportBlockCollection *GetReportBlocks() const;

protected:
  unsigned synchronizationSourceIdentifier;
  uint64_t ntpTimestamp;
  unsigned rtpTimestamp;
  unsigned senderPacketCount;
  unsigned senderOctetCount;
  unsigned char *profileSpecificExtensions;
  unsigned profileSpecificExtensionsSize;
  CReportBlockCollection reportBlocks;

private:
  bool ParseReport();
};
