#pragma once

// One synchronisation or contributing source identifier, as listed by a goodbye packet, and the
// owning list of them.

#include "common/Collection.h"

class CIdentifier
{
public:
  CIdentifier() = default;
  CIdentifier(const CIdentifier &) = delete;
  CIdentifier &operator=(const CIdentifier &) = delete;

  virtual ~CIdentifier();
  virtual unsigned GetIdentifier() const;
  virtual void SetIdentifier(unsigned value);

protected:
  unsigned identifier = 0;
};

class CIdentifierCollection : public CCollection<CIdentifier>
{
public:
  CIdentifierCollection() = default;
  ~CIdentifierCollection() override;

  CIdentifier *CloneItem(CIdentifier *item) const override;
};
