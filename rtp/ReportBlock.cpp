/*
 * Holds the figures of one reception report block and builds lists of them from packet octets. The
 * sender and receiver report parsers both call AppendParsed on their payload copy; it fills each
 * block through the setters and hands it to the collection. The collection owns the blocks it has
 * accepted.
 */
#include "rtp/ReportBlock.h"

#include <memory>
#include <new>

// Fields hold RTP_VALUE_NOT_SET until a setter runs; the setters store what they get, with no
// range check.
CReportBlock::CReportBlock()
  : synchronizationSourceIdentifier(RTP_VALUE_NOT_SET), fractionLost(RTP_VALUE_NOT_SET),
    cumulativePacketsLost(RTP_VALUE_NOT_SET), extendedHighestSequenceNumber(RTP_VALUE_NOT_SET),
    interarrivalJitter(RTP_VALUE_NOT_SET), lastSenderReport(RTP_VALUE_NOT_SET),
    delaySinceLastSenderReport(RTP_VALUE_NOT_SET)
{
}

CReportBlock::~CReportBlock() = default;

unsigned CReportBlock::GetSynchronizationSourceIdentifier() const
{
  return this->synchronizationSourceIdentifier;
}

unsigned CReportBlock::GetFractionLost() const
{
  return this->fractionLost;
}

unsigned CReportBlock::GetCumulativePacketsLost() const
{
  return this->cumulativePacketsLost;
}

unsigned CReportBlock::GetExtendedHighestSequenceNumber() const
{
  return this->extendedHighestSequenceNumber;
}

unsigned CReportBlock::GetInterarrivalJitter() const
{
  return this->interarrivalJitter;
}

unsigned CReportBlock::GetLastSenderReport() const
{
  return this->lastSenderReport;
}

unsigned CReportBlock::GetDelaySinceLastSenderReport() const
{
  return this->delaySinceLastSenderReport;
}

void CReportBlock::SetSynchronizationSourceIdentifier(unsigned value)
{
  this->synchronizationSourceIdentifier = value;
}

void CReportBlock::SetFractionLost(unsigned value)
{
  this->fractionLost = value;
}

void CReportBlock::SetCumulativePacketsLost(unsigned value)
{
  this->cumulativePacketsLost = value;
}

void CReportBlock::SetExtendedHighestSequenceNumber(unsigned value)
{
  this->extendedHighestSequenceNumber = value;
}

void CReportBlock::SetInterarrivalJitter(unsigned value)
{
  this->interarrivalJitter = value;
}

void CReportBlock::SetLastSenderReport(unsigned value)
{
  this->lastSenderReport = value;
}

void CReportBlock::SetDelaySinceLastSenderReport(unsigned value)
{
  this->delaySinceLastSenderReport = value;
}

CReportBlockCollection::~CReportBlockCollection()
{
  this->Clear();
}

// The copy constructor is deleted, so the copy is made field by field: a figure added to
// CReportBlock has to be added here too, or clones will carry its not-set value. Null comes back
// both for a null item and when memory runs out.
CReportBlock *CReportBlockCollection::CloneItem(CReportBlock *item) const
{
  if (item == nullptr)
    return nullptr;
  CReportBlock *copy = new (std::nothrow) CReportBlock();
  if (copy == nullptr)
    return nullptr;
  copy->SetSynchronizationSourceIdentifier(item->GetSynchronizationSourceIdentifier());
  copy->SetFractionLost(item->GetFractionLost());
  copy->SetCumulativePacketsLost(item->GetCumulativePacketsLost());
  copy->SetExtendedHighestSequenceNumber(item->GetExtendedHighestSequenceNumber());
  copy->SetInterarrivalJitter(item->GetInterarrivalJitter());
  copy->SetLastSenderReport(item->GetLastSenderReport());
  copy->SetDelaySinceLastSenderReport(item->GetDelaySinceLastSenderReport());
  return copy;
}

// The length is not checked here: the caller must have 24 * blockCount readable octets. Blocks
// added before a failure stay in the collection, and both report parsers drop them by calling
// Clear.
bool CReportBlockCollection::AppendParsed(const unsigned char *data, unsigned blockCount)
{
  for (unsigned i = 0; i < blockCount; i++)
  {
    const unsigned char *block = data + REPORT_BLOCK_SIZE * i;
    std::unique_ptr<CReportBlock> reportBlock(new (std::nothrow) CReportBlock());
    if (reportBlock == nullptr)
      return false;
    reportBlock->SetSynchronizationSourceIdentifier(ReadUInt32(block));
    // The second block starts at octet 24, so its loss fraction is octet 28 and its 24-bit loss
    // count is octets 29 to 31.
    reportBlock->SetFractionLost(block[4]);
    reportBlock->SetCumulativePacketsLost(ReadUInt24(block + 5));
    reportBlock->SetExtendedHighestSequenceNumber(ReadUInt32(block + 8));
    reportBlock->SetInterarrivalJitter(ReadUInt32(block + 12));
    reportBlock->SetLastSenderReport(ReadUInt32(block + 16));
    reportBlock->SetDelaySinceLastSenderReport(ReadUInt32(block + 20));
    if (!this->Add(reportBlock.get()))
      return false;
    // The unique_ptr deletes the block if Add refuses it; after a successful Add it must let go,
    // or the block would be deleted twice.
    reportBlock.release();
  }
  return true;
}
