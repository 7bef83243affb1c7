/*
 * Holds one owned line of text as the value of the headers derived from it. Cloning goes through
 * SetText as well, so a copied text is checked again.
 */
#include "rtsp/RtspTextValueRequestHeader.h"

#include "common/StringHelpers.h"

namespace
{
// Null and empty text pass, and a tab is allowed; "a\r\nb" fails at the carriage return, which is
// below 0x20.
bool IsSingleLine(const wchar_t *text)
{
  for (; text != nullptr && *text != L'\0'; text++)
    if ((*text < 0x20 && *text != L'\t') || *text == 0x7F)
      return false;
  return true;
}
} // namespace

CRtspTextValueRequestHeader::~CRtspTextValueRequestHeader()
{
  FreeAndClear(this->text);
}

const wchar_t *CRtspTextValueRequestHeader::GetValue()
{
  return this->text;
}

bool CRtspTextValueRequestHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspTextValueRequestHeader *header = dynamic_cast<CRtspTextValueRequestHeader *>(target);
  if (header == nullptr || !this->CRtspRequestHeader::CloneInternal(target))
    return false;
  return header->SetText(this->text);
}

bool CRtspTextValueRequestHeader::SetText(const wchar_t *value)
{
  FreeAndClear(this->text);
  if (!IsSingleLine(value))
    return false;
  this->text = DuplicateString(value);
  return value == nullptr || this->text != nullptr;
}
