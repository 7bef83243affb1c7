/*
 * Splits the content of an a= line at its first colon into an owned name and an owned value.
 * Derived attribute classes run this Parse first, then check the two strings and set a narrower
 * tag.
 */
#include "sdp/Attribute.h"

#include "common/StringHelpers.h"

#include <cwchar>

CAttribute::~CAttribute()
{
  CAttribute::Clear();
}

unsigned CAttribute::Parse(const wchar_t *text, unsigned length)
{
  const unsigned consumed = CSessionTag::Parse(text, length);
  if (!this->IsAcceptedLine(consumed, L"a") || !this->SetTag(L"au"))
    return this->Refuse();

  const wchar_t *content = this->tagContent;
  const unsigned contentLength = static_cast<unsigned>(std::wcslen(content));
  const int colon = FindCharacter(content, 0, contentLength, L':');
  if (colon < 0)
  {
    // Without a colon the whole content is the name, and value is not assigned.
    this->attribute = CopyString(content);
    return (this->attribute == nullptr) ? this->Refuse() : consumed;
  }
  // Only the first colon splits: the value may hold more ('control:rtsp://host/...').
  const unsigned nameLength = static_cast<unsigned>(colon);
  // For 'control:*' the colon is at 7 and the length is 9, which leaves 1 for the value.
  const unsigned valueLength = contentLength - nameLength - 1;
  // Both ':x' and 'x:' are refused.
  if (nameLength == 0 || valueLength == 0)
    return this->Refuse();
  this->attribute = CopyCharacters(content, nameLength);
  this->value = CopyCharacters(content + nameLength + 1, valueLength);
  if (this->attribute == nullptr || this->value == nullptr)
    return this->Refuse();
  return consumed;
}

void CAttribute::Clear()
{
  CSessionTag::Clear();
  FreeAndClear(this->attribute);
  FreeAndClear(this->value);
}

const wchar_t *CAttribute::GetAttribute() const
{
  return this->attribute;
}

const wchar_t *CAttribute::GetValue() const
{
  return this->value;
}
