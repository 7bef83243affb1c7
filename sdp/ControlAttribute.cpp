/*
 * Narrows an a= line to the control attribute: the base Parse splits name and value, then this
 * class checks the name, sets its own tag and keeps a second copy of the value as the URL.
 */
#include "sdp/ControlAttribute.h"

#include "common/StringHelpers.h"

#include <cwchar>

CControlAttribute::~CControlAttribute()
{
  CControlAttribute::Clear();
}

unsigned CControlAttribute::Parse(const wchar_t *text, unsigned length)
{
  const unsigned consumed = CAttribute::Parse(text, length);
  if (consumed == 0 || std::wcscmp(this->attribute, L"control") != 0 || this->value == nullptr ||
      this->value[0] == L'\0')
    return this->Refuse();
  if (!this->SetTag(L"a_control"))
    return this->Refuse();
  this->controlUrl = CopyString(this->value);
  if (this->controlUrl == nullptr)
    return this->Refuse();
  // Only the exact value '*' counts; a longer URL containing it does not.
  if (std::wcscmp(this->value, L"*") == 0)
    this->flags |= kFlagAsterisk;
  return consumed;
}

void CControlAttribute::Clear()
{
  CAttribute::Clear();
  this->flags = 0;
  FreeAndClear(this->controlUrl);
}

const wchar_t *CControlAttribute::GetControlUrl() const
{
  return this->controlUrl;
}

bool CControlAttribute::IsAsterisk() const
{
  return (this->flags & kFlagAsterisk) != 0;
}
