#pragma once

// The a= lines of a description or of one media section, in text order, found by attribute name.
// Duplicate names are kept: lookups return the first.

#include "common/Collection.h"
#include "sdp/Attribute.h"

class CAttributeCollection : public CKeyedCollection<CAttribute, const wchar_t *>
{
public:
  // Attributes are not copied.
  CAttribute *CloneItem(CAttribute *) const override { return nullptr; }
  const wchar_t *KeyOf(CAttribute *item) const override { return item == nullptr ? nullptr : item->GetAttribute(); }
};
