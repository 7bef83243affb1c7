#pragma once

// The media formats of one media description, in format-list order.

#include "common/Collection.h"
#include "sdp/MediaFormat.h"

class CMediaFormatCollection : public CCollection<CMediaFormat>
{
public:
  // Formats are not copied.
  CMediaFormat *CloneItem(CMediaFormat *) const override { return nullptr; }
};
