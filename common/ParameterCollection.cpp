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

long CParameterCollection::GetLongValue(const wchar_t *name, long defaultValue) const
{
  const CParameter *parameter = this->Find(name, &kIgnoreCase);
  const wchar_t *value = (parameter != nullptr && parameter->value != nullptr) ? parameter->value : L"";
  wchar_t *end = nullptr;
  long number = std::wcstol(value, &end, 10);
  if (number == 0 && end == value)
    return defaultValue;
  // Signed 32-bit like the host's long: saturate.
  if (number > 0x7FFFFFFFL)
    number = 0x7FFFFFFFL;
  if (number < -0x7FFFFFFFL - 1)
    number = -0x7FFFFFFFL - 1;
  return number;
}
