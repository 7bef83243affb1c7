/*
 * Splits one line into its letter and value, and supplies the copying and field-splitting helpers
 * that subclasses build on. A subclass such as the s= line calls the base Parse first, checks the
 * outcome with IsAcceptedLine, sets its normalised tag and then copies what it needs from
 * tagContent. The object owns its strings, allocated with CoTaskMemAlloc. Refuse goes through the
 * virtual Clear, so a subclass's fields are released too, while allocationFailed outlives it to
 * tell lack of memory from unsuitable text.
 */
#include "sdp/SessionTag.h"

#include "common/StringHelpers.h"

#include <cstring>
#include <cwchar>

namespace
{
bool IsLineEndCharacter(wchar_t c)
{
  return c == L'\r' || c == L'\n';
}

bool IsEqual(const wchar_t *field, const wchar_t *value)
{
  return field != nullptr && value != nullptr && std::wcscmp(field, value) == 0;
}
} // namespace

CSessionTag::~CSessionTag()
{
  CSessionTag::Clear();
}

const wchar_t *CSessionTag::GetLineTag() const
{
  return this->lineTag;
}

const wchar_t *CSessionTag::GetTag() const
{
  return this->tag;
}

const wchar_t *CSessionTag::GetTagContent() const
{
  return this->tagContent;
}

bool CSessionTag::IsTagLine(const wchar_t *text, unsigned length)
{
  // An empty line (a line end where the letter should be) is not a tag, even when '=' follows.
  return text != nullptr && length >= 2 && text[1] == L'=' && !IsLineEndCharacter(text[0]);
}

unsigned CSessionTag::Parse(const wchar_t *text, unsigned length)
{
  // Reset here because Clear leaves the flag alone; the virtual Clear below then drops the strings
  // of an earlier line, a subclass's included.
  this->allocationFailed = false;
  this->Clear();
  if (!IsTagLine(text, length))
    return 0;
  this->lineTag = CopyCharacters(text, 1);
  if (this->lineTag == nullptr)
    return 0;

  const LineEnd end = FindLineEnd(text, length);
  const unsigned lineLength = (end.position < 0) ? length : static_cast<unsigned>(end.position);
  // Just the letter and '=': no value, and the line end is left for the next read, which refuses it.
  if (lineLength <= 2)
    return 2;
  this->tagContent = CopyCharacters(text + 2, lineLength - 2);
  if (this->tagContent == nullptr)
    return this->Refuse();
  // With 's=Demo' and a one-character line end, the end is at 6, four characters are copied from
  // index 2 and 7 are consumed.
  return lineLength + static_cast<unsigned>(end.terminatorLength);
}

bool CSessionTag::IsLineTag(const wchar_t *value) const
{
  return IsEqual(this->lineTag, value);
}

bool CSessionTag::IsTag(const wchar_t *value) const
{
  return IsEqual(this->tag, value);
}

void CSessionTag::Clear()
{
  FreeAndClear(this->lineTag);
  FreeAndClear(this->tagContent);
  FreeAndClear(this->tag);
}

bool CSessionTag::IsAcceptedLine(unsigned consumed, const wchar_t *letter) const
{
  // The base parse answers exactly 2 for a line with an empty value, so such a line fails here.
  return consumed > 2 && this->IsLineTag(letter) && this->tagContent != nullptr;
}

bool CSessionTag::SetTag(const wchar_t *value)
{
  // The old tag is freed before the copy, so value must not point into it.
  FreeAndClear(this->tag);
  this->tag = CopyString(value);
  return this->tag != nullptr;
}

unsigned CSessionTag::Refuse()
{
  this->Clear();
  return 0;
}

unsigned CSessionTag::RefuseOutOfMemory()
{
  this->allocationFailed = true;
  return this->Refuse();
}

wchar_t *CSessionTag::CopyCharacters(const wchar_t *text, unsigned count)
{
  if (text == nullptr || count == 0)
    return nullptr;
  wchar_t *copy = static_cast<wchar_t *>(CoTaskMemAlloc((static_cast<size_t>(count) + 1) * sizeof(wchar_t)));
  if (copy == nullptr)
  {
    this->allocationFailed = true;
    return nullptr;
  }
  std::wmemcpy(copy, text, count);
  copy[count] = L'\0';
  return copy;
}

wchar_t *CSessionTag::CopyString(const wchar_t *text)
{
  if (text == nullptr)
    return nullptr;
  const size_t length = std::wcslen(text);
  // The empty string is a real value here (a copy, not null).
  wchar_t *copy = static_cast<wchar_t *>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
  if (copy == nullptr)
  {
    this->allocationFailed = true;
    return nullptr;
  }
  std::wmemcpy(copy, text, length + 1);
  return copy;
}

int CSessionTag::FindCharacter(const wchar_t *text, unsigned start, unsigned length, wchar_t c)
{
  if (text == nullptr)
    return -1;
  for (unsigned i = start; i < length; i++)
    if (text[i] == c)
      return static_cast<int>(i);
  return -1;
}

int CSessionTag::FindFieldEnd(const wchar_t *value, unsigned length, unsigned position)
{
  const int space = FindCharacter(value, position, length, L' ');
  // A space right at position means an empty field, as with two spaces in a row.
  return (space > static_cast<int>(position)) ? space : -1;
}

bool CSessionTag::ReadField(const wchar_t *value, unsigned length, unsigned &position, wchar_t *&field)
{
  const int end = FindFieldEnd(value, length, position);
  if (end < 0)
    return false;
  FreeAndClear(field);
  field = CopyCharacters(value + position, static_cast<unsigned>(end) - position);
  if (field == nullptr)
    return false;
  // For 'IN IP4 x' at 0 the space is at 2: 'IN' is copied and position becomes 3. The final 'x'
  // has no space after it, so the caller must take it separately.
  position = static_cast<unsigned>(end) + 1;
  return true;
}
