#pragma once

// One chunk of an RTCP source description: the source it describes and its items, up to and
// including the END item; the chunk is padded to a 32-bit boundary.

#include "rtp/SourceDescriptionItem.h"

class CSourceDescriptionChunk
{
public:
  CSourceDescriptionChunk();
  CSourceDescriptionChunk(const CSourceDescriptionChunk &) = delete;
  CSourceDescriptionChunk &operator=(const CSourceDescriptionChunk &) = delete;

  virtual ~CSourceDescriptionChunk();
  virtual unsigned GetSynchronizationSourceIdentifier() const;
  // Octets the chunk occupies, a multiple of 4 (the null octets after END included).
  virtual unsigned GetSize() const;
  virtual const CSourceDescriptionItemCollection *GetItems() const;
  virtual void Clear();
  virtual bool Parse(const unsigned char *data, unsigned length);

protected:
  unsigned synchronizationSourceIdentifier;
  unsigned size;
  CSourceDescriptionItemCollection items;

private:
  bool ParseItems(const unsigned char *data, unsigned length);
};

class CSourceDescriptionChunkCollection : public CCollection<CSourceDescriptionChunk>
{
public:
  CSourceDescriptionChunkCollection() = default;
  ~CSourceDescriptionChunkCollection() override;

  // Chunks are parsed, never copied: there is no copy to make.
  CSourceDescriptionChunk *CloneItem(CSourceDescriptionChunk *item) const override;
};
