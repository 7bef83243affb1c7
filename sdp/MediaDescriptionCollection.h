#pragma once

// The media descriptions of a session description, one per m= line, in text order.

#include "common/Collection.h"
#include "sdp/MediaDescription.h"

class CMediaDescriptionCollection : public CCollection<CMediaDescription>
{
public:
  // Media descriptions are not copied.
  CMediaDescription *CloneItem(CMediaDescription *) const override { return nullptr; }
};
