#pragma once

// One reception report block of a sender or receiver report, and the owning list of them.

#include "common/Collection.h"
#include "rtp/Octets.h"

constexpr unsigned REPORT_BLOCK_SIZE = 24;

class CReportBlock
{
public:
  CReportBlock();
  CReportBlock(const CReportBlock &) = delete;
  CReportBlock &operator=(const CReportBlock &) = delete;

  virtual ~CReportBlock();

  virtual unsigned GetSynchronizationSourceIdentifier() const;
  virtual unsigned GetFractionLost() const;
  // The 24-bit field as read, without sign extension.
  virtual unsigned GetCumulativePacketsLost() const;
  virtual unsigned GetExtendedHighestSequenceNumber() const;
  virtual unsigned GetInterarrivalJitter() const;
  virtual unsigned GetLastSenderReport() const;
  virtual unsigned GetDelaySinceLastSenderReport() const;

  virtual void SetSynchronizationSourceIdentifier(unsigned value);
  virtual void SetFractionLost(unsigned value);
  virtual void SetCumulativePacketsLost(unsigned value);
  virtual void SetExtendedHighestSequenceNumber(unsigned value);
  virtual void SetInterarrivalJitter(unsigned value);
  virtual void SetLastSenderReport(unsigned value);
  virtual void SetDelaySinceLastSenderReport(unsigned value);

protected:
  unsigned synchronizationSourceIdentifier;
  unsigned fractionLost;
  unsigned cumulativePacketsLost;
  unsigned extendedHighestSequenceNumber;
  unsigned interarrivalJitter;
  unsigned lastSenderReport;
  unsigned delaySinceLastSenderReport;
};

class CReportBlockCollection : public CCollection<CReportBlock>
{
public:
  CReportBlockCollection() = default;
  ~CReportBlockCollection() override;

  CReportBlock *CloneItem(CReportBlock *item) const override;

  // Appends the given number of 24-octet blocks read from the octets; false when memory runs out.
  bool AppendParsed(const unsigned char *data, unsigned blockCount);
};
