/*
 * Parses the lines of a response into headers that can carry a type, and keeps them in a
 * searchable collection. ParseNamed reads a line and checks its name, and ParseNumberValue builds
 * on it for headers with a numeric value. It sets the type last, so a header whose number could
 * not be read has none.
 */
#include "rtsp/RtspResponseHeader.h"

#include <climits>
#include <new>

CRtspResponseHeader::~CRtspResponseHeader()
{
  FreeAndClear(this->responseHeaderType);
}

bool CRtspResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspResponseHeader *header = dynamic_cast<CRtspResponseHeader *>(target);
  if (header == nullptr || !this->CHttpHeader::CloneInternal(target))
    return false;
  return ReplaceText(header->responseHeaderType, this->responseHeaderType);
}

CHttpHeader *CRtspResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspResponseHeader();
}

const wchar_t *CRtspResponseHeader::GetResponseHeaderType() const
{
  return this->responseHeaderType;
}

bool CRtspResponseHeader::IsResponseHeaderType(const wchar_t *responseHeaderType) const
{
  // Null equals only null; CompareStrings is reached with two texts.
  if (this->responseHeaderType == nullptr || responseHeaderType == nullptr)
    return this->responseHeaderType == responseHeaderType;
  return CompareStrings(this->responseHeaderType, responseHeaderType) == 0;
}

bool CRtspResponseHeader::ParseNamed(const wchar_t *line, unsigned length, const wchar_t *canonicalName)
{
  // Cleared before parsing, so a line that does not match leaves no type from an earlier one.
  FreeAndClear(this->responseHeaderType);
  if (!this->CHttpHeader::Parse(line, length))
    return false;
  return CompareHeaderNames(this->GetName(), canonicalName) == 0;
}

bool CRtspResponseHeader::SetResponseHeaderType(const wchar_t *canonicalName)
{
  FreeAndClear(this->responseHeaderType);
  this->responseHeaderType = DuplicateString(canonicalName);
  return this->responseHeaderType != nullptr;
}

bool CRtspResponseHeader::ParseNumberValue(const wchar_t *line, unsigned length, const wchar_t *canonicalName,
                                           unsigned &field)
{
  // UINT_MAX marks no number and stays if the line, the name or the number is wrong. "CSeq: 5"
  // read for "CSeq" gives 5 and the type "CSeq".
  field = UINT_MAX;
  if (!this->ParseNamed(line, length, canonicalName))
    return false;
  const unsigned number = static_cast<unsigned>(ParseDecimal(this->value, -1));
  if (number == UINT_MAX)
    return false;
  field = number;
  return this->SetResponseHeaderType(canonicalName);
}

bool CRtspResponseHeader::ReplaceText(wchar_t *&field, const wchar_t *text)
{
  FreeAndClear(field);
  field = DuplicateString(text);
  return text == nullptr || field != nullptr;
}

CRtspResponseHeaderCollection::~CRtspResponseHeaderCollection()
{
  this->Clear();
}

int CRtspResponseHeaderCollection::CompareKeys(const wchar_t *key1, const wchar_t *key2, const void *) const
{
  // The same comparison ParseNamed uses. The third argument is ignored, so callers cannot ask for
  // another one.
  return CompareHeaderNames(key1, key2);
}

CRtspResponseHeader *CRtspResponseHeaderCollection::CloneItem(CRtspResponseHeader *item) const
{
  if (item == nullptr)
    return nullptr;
  CHttpHeader *copy = item->Clone();
  CRtspResponseHeader *header = dynamic_cast<CRtspResponseHeader *>(copy);
  if (header == nullptr)
    delete copy;
  return header;
}

const wchar_t *CRtspResponseHeaderCollection::KeyOf(CRtspResponseHeader *item) const
{
  return (item == nullptr) ? nullptr : item->GetName();
}

CRtspResponseHeader *CRtspResponseHeaderCollection::GetResponseHeader(const wchar_t *responseHeaderType) const
{
  // The first match is returned, while CRtspResponse keeps the value of the last: with CSeq 5 and
  // then 6 this finds the 5, and GetSequenceNumber answers 6.
  for (unsigned i = 0; i < this->Count(); i++)
  {
    CRtspResponseHeader *header = this->ItemAt(i);
    if (header != nullptr && header->IsResponseHeaderType(responseHeaderType))
      return header;
  }
  return nullptr;
}
