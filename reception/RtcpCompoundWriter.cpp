/*
 * Serializes RTCP packets, high octet first, into a fixed buffer, each appended where the last one
 * ended. Each Add method works out the full packet length, tests it with Fits, and only then
 * writes header and body, so a refusal changes nothing. The Put helpers check no bounds and rely
 * on that test.
 */
#include "reception/RtcpCompoundWriter.h"

#include "rtp/GoodbyeRtcpPacket.h"
#include "rtp/ReceiverReportRtcpPacket.h"
#include "rtp/RtcpPacket.h"
#include "rtp/SourceDescriptionRtcpPacket.h"

#include <cstring>

namespace
{
constexpr unsigned kCanonicalNameItem = 1;
constexpr unsigned kMaximumTextLength = 255;

// Octets of a text field, or UINT_MAX when it is longer than an 8-bit length can say.
unsigned TextLength(const char *text)
{
  // Null counts as length 0, which AddSourceDescription refuses and AddGoodbye takes as no reason.
  const size_t length = (text != nullptr) ? std::strlen(text) : 0;
  return (length > kMaximumTextLength) ? 0xFFFFFFFFu : static_cast<unsigned>(length);
}

unsigned RoundUpToWord(unsigned length)
{
  return (length + 3) & ~3u;
}
} // namespace

CRtcpCompoundWriter::CRtcpCompoundWriter() : octets{}, size(0)
{
}

void CRtcpCompoundWriter::Clear()
{
  this->size = 0;
}

void CRtcpCompoundWriter::PutOctet(unsigned value)
{
  // The cast keeps the low 8 bits, so Put16 can pass its whole value for the second octet.
  this->octets[this->size++] = static_cast<unsigned char>(value);
}

void CRtcpCompoundWriter::Put16(unsigned value)
{
  this->PutOctet(value >> 8);
  this->PutOctet(value);
}

void CRtcpCompoundWriter::Put32(unsigned value)
{
  this->Put16(value >> 16);
  this->Put16(value & 0xFFFF);
}

// Version 2, no padding, the count, the type, and the length in 32-bit words less one.
void CRtcpCompoundWriter::PutHeader(unsigned count, unsigned packetType, unsigned length)
{
  this->PutOctet((RTCP_PACKET_VERSION << 6) | (count & 0x1F));
  this->PutOctet(packetType);
  // The length must be a multiple of 4; a report with one block has 32 octets and writes 7.
  this->Put16(length / 4 - 1);
}

void CRtcpCompoundWriter::PutText(const char *text, unsigned length)
{
  this->PutOctet(length);
  std::memcpy(this->octets + this->size, text, length);
  this->size += length;
}

bool CRtcpCompoundWriter::AddReceiverReport(unsigned senderSsrc, const CReportBlockCollection *blocks)
{
  const unsigned count = (blocks != nullptr) ? blocks->Count() : 0;
  const unsigned length = RTCP_PACKET_HEADER_SIZE + 4 + count * REPORT_BLOCK_SIZE;
  // PutHeader masks the count to 5 bits, so 32 blocks would be announced as 0.
  if (count > RTCP_MAXIMUM_REPORT_BLOCKS || !this->Fits(length))
    return false;
  this->PutHeader(count, RECEIVER_REPORT_RTCP_PACKET_TYPE, length);
  this->Put32(senderSsrc);
  for (unsigned i = 0; i < count; i++)
  {
    const CReportBlock *block = blocks->ItemAt(i);
    this->Put32(block->GetSynchronizationSourceIdentifier());
    this->PutOctet(block->GetFractionLost());
    // The count goes out as 24 bits, the top octet and then the low 16; higher bits are dropped.
    const unsigned lost = block->GetCumulativePacketsLost();
    this->PutOctet(lost >> 16);
    this->Put16(lost & 0xFFFF);
    this->Put32(block->GetExtendedHighestSequenceNumber());
    this->Put32(block->GetInterarrivalJitter());
    this->Put32(block->GetLastSenderReport());
    this->Put32(block->GetDelaySinceLastSenderReport());
  }
  return true;
}

bool CRtcpCompoundWriter::AddSourceDescription(unsigned ssrc, const char *canonicalName)
{
  const unsigned nameLength = TextLength(canonicalName);
  if (nameLength == 0 || nameLength == 0xFFFFFFFFu)
    return false;
  // The chunk: SSRC, the item (type, length, text), then at least one null octet (the end of
  // the item list) up to a 32-bit boundary.
  const unsigned chunk = RoundUpToWord(4 + 2 + nameLength + 1);
  const unsigned length = RTCP_PACKET_HEADER_SIZE + chunk;
  if (!this->Fits(length))
    return false;
  // Fixed before writing, since size moves with every octet put.
  const unsigned end = this->size + length;
  this->PutHeader(1, SOURCE_DESCRIPTION_RTCP_PACKET_TYPE, length);
  this->Put32(ssrc);
  this->PutOctet(kCanonicalNameItem);
  this->PutText(canonicalName, nameLength);
  // A 5-octet name gets one null; a 6-octet name fills its word, so a whole word of four nulls
  // follows.
  while (this->size < end)
    this->PutOctet(0);
  return true;
}

bool CRtcpCompoundWriter::AddGoodbye(unsigned ssrc, const char *reason)
{
  const unsigned reasonLength = TextLength(reason);
  if (reasonLength == 0xFFFFFFFFu)
    return false;
  // The reason's length octet counts towards the rounding: 4 octets of text take 8. No closing
  // null is needed, so 3 octets take exactly 4.
  const unsigned length = RTCP_PACKET_HEADER_SIZE + 4 + ((reasonLength == 0) ? 0 : RoundUpToWord(1 + reasonLength));
  if (!this->Fits(length))
    return false;
  const unsigned end = this->size + length;
  this->PutHeader(1, GOODBYE_RTCP_PACKET_TYPE, length);
  this->Put32(ssrc);
  if (reasonLength != 0)
    this->PutText(reason, reasonLength);
  while (this->size < end)
    this->PutOctet(0);
  return true;
}
