#pragma once

// Name/value parameters: the configuration and connection parameters the host passes in.

#include "common/Collection.h"

class CParameter
{
public:
  CParameter(const wchar_t *name, const wchar_t *value);
  ~CParameter();
  CParameter(const CParameter &) = delete;
  CParameter &operator=(const CParameter &) = delete;

  const wchar_t *GetName() const { return this->name; }
  const wchar_t *GetValue() const { return this->value; }

  wchar_t *name;
  wchar_t *value;
};

class CParameterCollection : public CKeyedCollection<CParameter, const wchar_t *>
{
public:
  CParameterCollection() = default;
  ~CParameterCollection() override;

  CParameter *CloneItem(CParameter *item) const override;
  const wchar_t *KeyOf(CParameter *item) const override;

  // The number in the named parameter (name compared ignoring case), read as the wide base-10
  // conversion does; the default for a missing parameter or a value without digits.
  long GetLongValue(const wchar_t *name, long defaultValue) const;

  // Convenience for callers: finds a parameter by name, ignoring case.
  CParameter *FindIgnoringCase(const wchar_t *name) const { return this->Find(name, &kIgnoreCase); }
};
