#pragma once

// Builds the RTCP packets a receiver sends, one after another into one compound: a receiver
// report with a report block per reported source, a source description with the CNAME, and a
// goodbye. The octets stay in the writer (no allocation); each Add fails, leaving the compound
// as it was, when the packet would not fit.

#include "rtp/ReportBlock.h"

// Room for a receiver report of 31 blocks, a CNAME of 255 octets and a goodbye with a reason.
constexpr unsigned RTCP_COMPOUND_MAXIMUM_SIZE = 1500;
// The 5-bit count field bounds the blocks of one report.
constexpr unsigned RTCP_MAXIMUM_REPORT_BLOCKS = 31;

class CRtcpCompoundWriter
{
public:
  CRtcpCompoundWriter();

  void Clear();

  // A receiver report from senderSsrc with one block per item of the collection (null or empty:
  // a report without blocks); false for more than 31 blocks.
  bool AddReceiverReport(unsigned senderSsrc, const CReportBlockCollection *blocks);
  // A source description with one chunk: the CNAME (UTF-8, 1 to 255 octets).
  bool AddSourceDescription(unsigned ssrc, const char *canonicalName);
  // A goodbye for ssrc, with an optional reason (UTF-8, at most 255 octets; null for none).
  bool AddGoodbye(unsigned ssrc, const char *reason);

  const unsigned char *GetOctets() const { return this->octets; }
  unsigned GetSize() const { return this->size; }

private:
  bool Fits(unsigned length) const { return this->size + length <= RTCP_COMPOUND_MAXIMUM_SIZE; }
  void PutOctet(unsigned value);
  void Put16(unsigned value);
  void Put32(unsigned value);
  void PutHeader(unsigned count, unsigned packetType, unsigned length);
  void PutText(const char *text, unsigned length);

  unsigned char octets[RTCP_COMPOUND_MAXIMUM_SIZE];
  unsigned size;
};
