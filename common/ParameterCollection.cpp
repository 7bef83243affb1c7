/*
 * Holds parameters as private copies of their name and value and reads numbers from them by name.
 * The CParameter constructor has no result to report a failed copy with, so it leaves both strings
 * null, and CloneItem finds this out by comparing the copy with its source.
 */
#include "common/ParameterCollection.h"

#include <cwchar>
#include <new>

CParameter::CParameter(const wchar_t *name, const wchar_t *value)
{
  this->name = DuplicateString(name);
  this->value = DuplicateString(value);
  if ((name != nullptr && this->name == nullptr) || (value != nullptr && this->value == nullptr))
  {
    FreeAndClear(this->name);
    FreeAndClear(this->value);
  }
}

CParameter::~CParameter()
{
  FreeAndClear(this->name);
  FreeAndClear(this->value);
}

CParameterCollection::~CParameterCollection()
{
  this->Clear();
}

CParameter *CParameterCollection::CloneItem(CParameter *item) const
{
  if (item == nullptr)
    return nullptr;
  CParameter *copy = new (std::nothrow) CParameter(item->name, item->value);
  if (copy == nullptr)
    return nullptr;
  if ((item->name != nullptr && copy->name == nullptr) || (item->value != nullptr && copy->value == nullptr))
  {
    delete copy;
    return nullptr;
  }
  return copy;
}

const wchar_t *CParameterCollection::KeyOf(CParameter *item) const
{
  return item == nullptr ? nullptr : item->name;
}

// Out-of-range numbers are clamped, not replaced by the default: "3000000000" gives 2147483647,
// while "abc" gives defaultValue.
long CParameterCollection::GetLongValue(const wchar_t *name, long defaultValue) const
{
  const CParameter *parameter = this->Find(name, &kIgnoreCase);
  // Signed 32-bit like the host's long: saturated.
  int number = 0;
  return (parameter != nullptr && TryParseDecimal(parameter->value, number)) ? number : defaultValue;
}
