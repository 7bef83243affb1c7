/*
 * Keeps the request's sequence number both as a number and as the decimal text that serves as the
 * header's value. SetSequenceNumber writes both, while SetValue hands over text without reading a
 * number from it.
 */
#include "rtsp/RtspSequenceRequestHeader.h"

#include <new>

const wchar_t *CRtspSequenceRequestHeader::GetName() const
{
  return L"Cseq";
}

bool CRtspSequenceRequestHeader::SetValue(const wchar_t *value)
{
  return this->SetHeldValue(value);
}

bool CRtspSequenceRequestHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspSequenceRequestHeader *header = dynamic_cast<CRtspSequenceRequestHeader *>(target);
  if (header == nullptr || !this->CRtspRequestHeader::CloneInternal(target))
    return false;
  header->sequenceNumber = this->sequenceNumber;
  return true;
}

CHttpHeader *CRtspSequenceRequestHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspSequenceRequestHeader();
}

unsigned CRtspSequenceRequestHeader::GetSequenceNumber() const
{
  return this->sequenceNumber;
}

bool CRtspSequenceRequestHeader::SetSequenceNumber(unsigned sequenceNumber)
{
  // The number is stored before its text is made, so it is already the new one when false is
  // returned.
  this->sequenceNumber = sequenceNumber;
  wchar_t *text = AllocFormatted(L"%u", sequenceNumber);
  this->TakeHeldValue(text);
  return text != nullptr;
}
