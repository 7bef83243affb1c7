#pragma once

// Makes the source description item that the octets at hand form.

#include "rtp/SourceDescriptionItem.h"

class CSourceDescriptionItemFactory
{
public:
  CSourceDescriptionItemFactory() = default;
  virtual ~CSourceDescriptionItemFactory() = default;

  // A new item (owned by the caller) and its size in consumed, or null and 0 when no item type
  // accepts the octets or memory runs out.
  virtual CSourceDescriptionItem *CreateSourceDescriptionItem(const unsigned char *data, unsigned length,
                                                              unsigned *consumed);
};
