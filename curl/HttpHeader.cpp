/*
 * Stores a header line as an owned name and value, and collects such headers under their names.
 * Parse clears the header, splits the line with SplitHeaderLine and stores the two parts; the
 * collection's add methods build a header first and append it only when it is filled. Null means a
 * part is absent, which differs from an empty string: IsValid and the length getters depend on
 * that difference.
 */
#include "curl/HttpHeader.h"

#include "common/Clone.h"
#include "curl/HeaderLine.h"

#include <climits>
#include <cwchar>
#include <new>

namespace
{
// Replaces an owned string with a copy of the text; false only when a present text cannot be
// copied (the field is then none).
bool ReplaceString(wchar_t *&field, const wchar_t *text)
{
  FreeAndClear(field);
  field = DuplicateString(text);
  return text == nullptr || field != nullptr;
}

// UINT_MAX keeps an absent text apart from an empty one, whose length is 0.
unsigned LengthOrNone(const wchar_t *text)
{
  return (text == nullptr) ? UINT_MAX : static_cast<unsigned>(std::wcslen(text));
}

wchar_t FoldAscii(wchar_t c)
{
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}
} // namespace

CHttpHeader::~CHttpHeader()
{
  FreeAndClear(this->name);
  FreeAndClear(this->value);
}

const wchar_t *CHttpHeader::GetName() const
{
  return this->name;
}

unsigned CHttpHeader::GetNameLength() const
{
  return LengthOrNone(this->GetName());
}

const wchar_t *CHttpHeader::GetValue()
{
  return this->value;
}

unsigned CHttpHeader::GetValueLength()
{
  return LengthOrNone(this->GetValue());
}

bool CHttpHeader::SetName(const wchar_t *name)
{
  return ReplaceString(this->name, name);
}

bool CHttpHeader::SetValue(const wchar_t *value)
{
  return ReplaceString(this->value, value);
}

void CHttpHeader::Clear()
{
  FreeAndClear(this->name);
  FreeAndClear(this->value);
}

bool CHttpHeader::IsValid()
{
  return this->GetName() != nullptr && this->GetValue() != nullptr;
}

CHttpHeader *CHttpHeader::Clone() const
{
  // CreateHeader is virtual, so a subclass that overrides it gets its own class here without
  // replacing Clone.
  return FinishClone(this, this->CreateHeader());
}

bool CHttpHeader::Parse(const wchar_t *line, unsigned)
{
  this->Clear();
  if (line == nullptr)
    return false;

  const unsigned length = static_cast<unsigned>(std::wcslen(line));
  const CHeaderLineSplit split = SplitHeaderLine(line, length);
  if (!split.hasColon)
    return ReplaceString(this->name, L"") && ReplaceString(this->value, line);
  // "Range:" is refused and leaves the header cleared, while "Range: " passes with an empty value.
  if (split.colonIsLast)
    return false;
  // For "Content-Length: 42" the name is the range 0 to 14 and the value 16 to 18. A part of
  // length zero becomes an empty string, not null, so IsValid still accepts the header. Both
  // copies stay in locals until both exist, so running out of memory cannot leave a name without
  // its value.
  CWideString parsedName((split.nameLength == 0) ? DuplicateString(L"") : CopyRange(line, 0, split.nameLength));
  CWideString parsedValue((split.valueEnd == split.valueStart) ? DuplicateString(L"")
                                                               : CopyRange(line, split.valueStart, split.valueEnd - split.valueStart));
  if (parsedName == nullptr || parsedValue == nullptr)
    return false;
  this->name = parsedName.Release();
  this->value = parsedValue.Release();
  return true;
}

bool CHttpHeader::Parse(const wchar_t *line)
{
  return this->Parse(line, (line == nullptr) ? 0 : static_cast<unsigned>(std::wcslen(line)));
}

bool CHttpHeader::CloneInternal(CHttpHeader *target) const
{
  if (target == nullptr)
    return false;
  target->Clear();
  return ReplaceString(target->name, this->name) && ReplaceString(target->value, this->value);
}

CHttpHeader *CHttpHeader::CreateHeader() const
{
  return new (std::nothrow) CHttpHeader();
}

int CompareHeaderNames(const wchar_t *name1, const wchar_t *name2)
{
  if (name1 == nullptr || name2 == nullptr)
    return CompareStrings(name1, name2);
  for (;; name1++, name2++)
  {
    // The unsigned casts keep the order the same whether wchar_t is signed or not. The terminator
    // compares as 0, so a name sorts before a longer one that starts with it.
    const uint32_t c1 = static_cast<uint32_t>(FoldAscii(*name1));
    const uint32_t c2 = static_cast<uint32_t>(FoldAscii(*name2));
    if (c1 != c2)
      return c1 < c2 ? -1 : 1;
    if (c1 == 0)
      return 0;
  }
}

CHttpHeaderCollection::~CHttpHeaderCollection()
{
  this->Clear();
}

CHttpHeader *CHttpHeaderCollection::CloneItem(CHttpHeader *item) const
{
  return (item == nullptr) ? nullptr : item->Clone();
}

const wchar_t *CHttpHeaderCollection::KeyOf(CHttpHeader *item) const
{
  return (item == nullptr) ? nullptr : item->GetName();
}

bool CHttpHeaderCollection::AddHeaderLine(const wchar_t *line)
{
  if (line == nullptr)
    return false;
  CHttpHeader *header = new (std::nothrow) CHttpHeader();
  if (header == nullptr)
    return false;
  // The collection owns the header only once Add has succeeded; until then it must be deleted
  // here.
  if (!header->Parse(line) || !this->Add(header))
  {
    delete header;
    return false;
  }
  return true;
}

bool CHttpHeaderCollection::AddHeader(const wchar_t *name, const wchar_t *value)
{
  CHttpHeader *header = new (std::nothrow) CHttpHeader();
  if (header == nullptr)
    return false;
  // A null name or value is no failure: the setters return true for it, and the header goes to Add
  // without that part.
  if (!header->SetName(name) || !header->SetValue(value) || !this->Add(header))
  {
    delete header;
    return false;
  }
  return true;
}
