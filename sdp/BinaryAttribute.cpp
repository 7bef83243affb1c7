#include "sdp/BinaryAttribute.h"

unsigned CBinaryAttribute::Parse(const wchar_t *text, unsigned length)
{
  const unsigned consumed = CAttribute::Parse(text, length);
  // A property attribute has a name and nothing after it (no colon).
  if (consumed == 0 || !this->IsLineTag(L"a") || this->value != nullptr)
    return this->Refuse();
  return this->SetTag(L"a_b") ? consumed : this->Refuse();
}
