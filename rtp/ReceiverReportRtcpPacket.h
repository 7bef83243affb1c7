#pragma once

// RTCP receiver report (packet type 201): the reporter's identifier, one report block per source
// heard from, and any profile-specific extensions after the blocks.

#include "rtp/ReportBlock.h"
#include "rtp/RtcpPacket.h"

constexpr unsigned RECEIVER_REPORT_RTCP_PACKET_TYPE = 201;
constexpr unsigned RECEIVER_REPORT_SENDER_SIZE = 4;

class CReceiverReportRtcpPacket : public CRtcpPacket
{
public:
  CReceiverReportRtcpPacket();
  ~CReceiverReportRtcpPacket() override;

  void Clear() override;
  bool Parse(const unsigned char *data, unsigned length) override;

  virtual unsigned GetSynchronizationSourceIdentifier() const;
  virtual const unsigned char *GetProfileSpecificExtensions() const;
  virtual unsigned GetProfileSpecificExtensionsSize() const;
  virtual const CReportBlockCollection *GetReportBlocks() const;

protected:
  unsigned synchronizationSourceIdentifier;
  unsigned char *profileSpecificExtensions;
  unsigned profileSpecificExtensionsSize;
  CReportBlockCollection reportBlocks;

private:
  bool ParseReport();
};
