#include "rtsp/RtspTextValueResponseHeader.h"

#include <typeinfo>

CRtspTextValueResponseHeader::~CRtspTextValueResponseHeader()
{
  FreeAndClear(this->text);
}

bool CRtspTextValueResponseHeader::ParseText(const wchar_t *line, unsigned length, const wchar_t *canonicalName)
{
  FreeAndClear(this->text);
  if (!this->ParseNamed(line, length, canonicalName))
    return false;
  return ReplaceText(this->text, this->value) && this->SetResponseHeaderType(canonicalName);
}

bool CRtspTextValueResponseHeader::CloneInternal(CHttpHeader *target) const
{
  // Only into a header of the same name's class: a "Location" copy is never a "Server" header.
  CRtspTextValueResponseHeader *header = dynamic_cast<CRtspTextValueResponseHeader *>(target);
  if (header == nullptr || typeid(*header) != typeid(*this) || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  return ReplaceText(header->text, this->text);
}
