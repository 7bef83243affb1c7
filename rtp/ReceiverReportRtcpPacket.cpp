/*
 * Turns the octets of one receiver report into the reporter's identifier, a list of report blocks
 * and an owned copy of the trailing octets. Parse checks the packet type, lets ParseHeader of the
 * base class copy the payload, then has ParseReport split that copy. When a step fails, Parse
 * clears the whole packet, so a caller finds either a full report or the unset values.
 */
#include "rtp/ReceiverReportRtcpPacket.h"

CReceiverReportRtcpPacket::CReceiverReportRtcpPacket()
  : synchronizationSourceIdentifier(RTP_VALUE_NOT_SET), profileSpecificExtensions(nullptr),
    profileSpecificExtensionsSize(0)
{
}

CReceiverReportRtcpPacket::~CReceiverReportRtcpPacket()
{
  FreeAndClear(this->profileSpecificExtensions);
}

void CReceiverReportRtcpPacket::Clear()
{
  CRtcpPacket::Clear();
  this->synchronizationSourceIdentifier = RTP_VALUE_NOT_SET;
  FreeAndClear(this->profileSpecificExtensions);
  this->profileSpecificExtensionsSize = 0;
  this->reportBlocks.Clear();
}

bool CReceiverReportRtcpPacket::Parse(const unsigned char *data, unsigned length)
{
  // The length test comes first because data[1] is read before ParseHeader makes its own check of
  // the header size.
  if (length < 2 || data == nullptr || data[1] != RECEIVER_REPORT_RTCP_PACKET_TYPE || !this->ParseHeader(data, length) ||
      !this->ParseReport())
  {
    this->Clear();
    return false;
  }
  return true;
}

bool CReceiverReportRtcpPacket::ParseReport()
{
  if (this->payloadSize < RECEIVER_REPORT_SENDER_SIZE)
    return false;
  // As in a sender report: the count names exactly the blocks that fit, the rest is extension.
  const unsigned reports = this->payloadSize - RECEIVER_REPORT_SENDER_SIZE;
  const unsigned blockCount = reports / REPORT_BLOCK_SIZE;
  // A 32-octet payload leaves 28 after the identifier: 28 / 24 gives one block, so the count must
  // be 1, and 28 % 24 leaves 4 octets of extension.
  if (blockCount != this->count)
    return false;

  this->synchronizationSourceIdentifier = ReadUInt32(this->payload);
  const unsigned char *blocks = this->payload + RECEIVER_REPORT_SENDER_SIZE;
  if (!this->reportBlocks.AppendParsed(blocks, blockCount))
    return false;
  this->profileSpecificExtensionsSize = reports % REPORT_BLOCK_SIZE;
  return ReplaceOctets(this->profileSpecificExtensions, blocks + REPORT_BLOCK_SIZE * blockCount,
                       this->profileSpecificExtensionsSize);
}

unsigned CReceiverReportRtcpPacket::GetSynchronizationSourceIdentifier() const
{
  return this->synchronizationSourceIdentifier;
}

const unsigned char *CReceiverReportRtcpPacket::GetProfileSpecificExtensions() const
{
  return this->profileSpecificExtensions;
}

unsigned CReceiverReportRtcpPacket::GetProfileSpecificExtensionsSize() const
{
  return this->profileSpecificExtensionsSize;
}

const CReportBlockCollection *CReceiverReportRtcpPacket::GetReportBlocks() const
{
  return &this->reportBlocks;
}
