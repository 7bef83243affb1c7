/*
 * Keeps one source number per object; the list clones an item by allocating a new object and
 * carrying the number over.
 */
#include "rtp/Identifier.h"

#include <new>

CIdentifier::~CIdentifier() = default;

unsigned CIdentifier::GetIdentifier() const
{
  return this->identifier;
}

void CIdentifier::SetIdentifier(unsigned value)
{
  this->identifier = value;
}

CIdentifierCollection::~CIdentifierCollection()
{
  this->Clear();
}

CIdentifier *CIdentifierCollection::CloneItem(CIdentifier *item) const
{
  if (item == nullptr)
    return nullptr;
  CIdentifier *copy = new (std::nothrow) CIdentifier();
  // A refused allocation is passed on as null.
  if (copy != nullptr)
    copy->SetIdentifier(item->GetIdentifier());
  return copy;
}
