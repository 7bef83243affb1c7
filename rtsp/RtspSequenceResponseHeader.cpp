/*
 * Accepts a line named "CSeq", in any letter case, when its value yields a decimal number, and
 * keeps that number.
 */
#include "rtsp/RtspSequenceResponseHeader.h"

#include <new>

bool CRtspSequenceResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  return this->ParseNumberValue(line, length, L"CSeq", this->sequenceNumber);
}

bool CRtspSequenceResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspSequenceResponseHeader *header = dynamic_cast<CRtspSequenceResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  // Copied as it stands, so the clone of a header that read no number also holds UINT_MAX.
  header->sequenceNumber = this->sequenceNumber;
  return true;
}

CHttpHeader *CRtspSequenceResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspSequenceResponseHeader();
}

unsigned CRtspSequenceResponseHeader::GetSequenceNumber() const
{
  return this->sequenceNumber;
}
