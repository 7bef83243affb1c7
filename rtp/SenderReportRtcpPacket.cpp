/*
 * Turns the octets of one sender report into the sender's timestamps and counters, a list of
 * report blocks and an owned copy of the trailing octets. Parse checks the packet type,
 * ParseHeader copies the payload, and ParseReport reads that copy at fixed offsets before handing
 * the rest to the block collection. Any failure on the way clears the packet.
 */
#include "rtp/SenderReportRtcpPacket.h"

CSenderReportRtcpPacket::CSenderReportRtcpPacket()
  : synchronizationSourceIdentifier(RTP_VALUE_NOT_SET), ntpTimestamp(UINT64_MAX), rtpTimestamp(RTP_VALUE_NOT_SET),
    senderPacketCount(RTP_VALUE_NOT_SET), senderOctetCount(RTP_VALUE_NOT_SET), profileSpecificExtensions(nullptr),
    profileSpecificExtensionsSize(0)
{
}

CSenderReportRtcpPacket::~CSenderReportRtcpPacket()
{
  FreeAndClear(this->profileSpecificExtensions);
}

void CSenderReportRtcpPacket::Clear()
{
  CRtcpPacket::Clear();
  this->synchronizationSourceIdentifier = RTP_VALUE_NOT_SET;
  // The 64-bit timestamp has its own unset value, with all bits set; the other header figures use
  // RTP_VALUE_NOT_SET.
  this->ntpTimestamp = UINT64_MAX;
  this->rtpTimestamp = RTP_VALUE_NOT_SET;
  this->senderPacketCount = RTP_VALUE_NOT_SET;
  this->senderOctetCount = RTP_VALUE_NOT_SET;
  FreeAndClear(this->profileSpecificExtensions);
  this->profileSpecificExtensionsSize = 0;
  this->reportBlocks.Clear();
}

bool CSenderReportRtcpPacket::Parse(const unsigned char *data, unsigned length)
{
  // data[1] is read ahead of ParseHeader, hence the separate length and null tests; a packet of
  // another type is turned away before its payload is copied.
  if (length < 2 || data == nullptr || data[1] != SENDER_REPORT_RTCP_PACKET_TYPE || !this->ParseHeader(data, length) ||
      !this->ParseReport())
  {
    this->Clear();
    return false;
  }
  return true;
}

bool CSenderReportRtcpPacket::ParseReport()
{
  if (this->payloadSize < SENDER_REPORT_SENDER_INFO_SIZE)
    return false;
  // The count field must name exactly the blocks that fit; what is left after them (less than a
  // block) is the profile-specific extension.
  const unsigned reports = this->payloadSize - SENDER_REPORT_SENDER_INFO_SIZE;
  const unsigned blockCount = reports / REPORT_BLOCK_SIZE;
  // A 52-octet payload leaves 28 after the sender information: one block and 4 octets of
  // extension, so only a count of 1 is accepted.
  if (blockCount != this->count)
    return false;

  this->synchronizationSourceIdentifier = ReadUInt32(this->payload);
  // The cast must come before the shift, since shifting a 32-bit value by 32 is undefined. The
  // upper half is whole seconds and the lower half the fraction: 1 and 0x80000000 give
  // 0x180000000, or 1.5 seconds.
  this->ntpTimestamp = (static_cast<uint64_t>(ReadUInt32(this->payload + 4)) << 32) | ReadUInt32(this->payload + 8);
  this->rtpTimestamp = ReadUInt32(this->payload + 12);
  this->senderPacketCount = ReadUInt32(this->payload + 16);
  this->senderOctetCount = ReadUInt32(this->payload + 20);

  const unsigned char *blocks = this->payload + SENDER_REPORT_SENDER_INFO_SIZE;
  // AppendParsed adds to the collection without emptying it, so blocks of an earlier parse must be
  // gone by now.
  if (!this->reportBlocks.AppendParsed(blocks, blockCount))
    return false;
  this->profileSpecificExtensionsSize = reports % REPORT_BLOCK_SIZE;
  return ReplaceOctets(this->profileSpecificExtensions, blocks + REPORT_BLOCK_SIZE * blockCount,
                       this->profileSpecificExtensionsSize);
}

unsigned CSenderReportRtcpPacket::GetSynchronizationSourceIdentifier() const
{
  return this->synchronizationSourceIdentifier;
}

uint64_t CSenderReportRtcpPacket::GetNtpTimestamp() const
{
  return this->ntpTimestamp;
}

unsigned CSenderReportRtcpPacket::GetRtpTimestamp() const
{
  return this->rtpTimestamp;
}

unsigned CSenderReportRtcpPacket::GetSenderPacketCount() const
{
  return this->senderPacketCount;
}

unsigned CSenderReportRtcpPacket::GetSenderOctetCount() const
{
  return this->senderOctetCount;
}

const unsigned char *CSenderReportRtcpPacket::GetProfileSpecificExtensions() const
{
  return this->profileSpecificExtensions;
}

unsigned CSenderReportRtcpPacket::GetProfileSpecificExtensionsSize() const
{
  return this->profileSpecificExtensionsSize;
}

const CReportBlockCollection *CSenderReportRtcpPacket::GetReportBlocks() const
{
  return &this->reportBlocks;
}
