/*
 * Reads one source description chunk: the identifier of a source, then items made one after
 * another by the item factory until an END item or the end of the octets. The chunk owns its
 * items, and a failed parse clears them all.
 */
#include "rtp/SourceDescriptionChunk.h"

#include "rtp/SourceDescriptionItemFactory.h"

// The identifier plus one 32-bit word, the least that an item list padded to the boundary can
// take.
constexpr unsigned SOURCE_DESCRIPTION_CHUNK_MINIMUM_SIZE = 8;

CSourceDescriptionChunk::CSourceDescriptionChunk()
  : synchronizationSourceIdentifier(RTP_VALUE_NOT_SET), size(RTP_VALUE_NOT_SET)
{
}

CSourceDescriptionChunk::~CSourceDescriptionChunk() = default;

unsigned CSourceDescriptionChunk::GetSynchronizationSourceIdentifier() const
{
  return this->synchronizationSourceIdentifier;
}

unsigned CSourceDescriptionChunk::GetSize() const
{
  return this->size;
}

const CSourceDescriptionItemCollection *CSourceDescriptionChunk::GetItems() const
{
  return &this->items;
}

void CSourceDescriptionChunk::Clear()
{
  this->synchronizationSourceIdentifier = RTP_VALUE_NOT_SET;
  this->size = RTP_VALUE_NOT_SET;
  this->items.Clear();
}

bool CSourceDescriptionChunk::Parse(const unsigned char *data, unsigned length)
{
  this->Clear();
  if (data == nullptr || length < SOURCE_DESCRIPTION_CHUNK_MINIMUM_SIZE || !this->ParseItems(data, length))
  {
    this->Clear();
    return false;
  }
  return true;
}

// The size is rounded up to a multiple of 4: items ending at position 13 give (13 + 3) & ~3 = 16,
// while 12 stays 12.
bool CSourceDescriptionChunk::ParseItems(const unsigned char *data, unsigned length)
{
  this->synchronizationSourceIdentifier = ReadUInt32(data);
  unsigned position = 4;
  CSourceDescriptionItemFactory factory;
  bool end = false;
  // A chunk ends with its END item, or with the octets when the END item is missing.
  while (!end && position < length)
  {
    unsigned consumed = 0;
    // position moves only by what the factory reports as consumed, so each item must report at
    // least 1 octet or the loop would not end.
    CSourceDescriptionItem *item = factory.CreateSourceDescriptionItem(data + position, length - position, &consumed);
    if (item == nullptr)
      return false;
    end = (item->GetType() == SOURCE_DESCRIPTION_ITEM_TYPE_END);
    if (!this->items.Add(item))
    {
      // The collection did not take the item, so it is still owned here.
      delete item;
      return false;
    }
    position += consumed;
  }
  // The null octets that pad the chunk to a 32-bit boundary are stepped over.
  this->size = (position + 3) & ~3u;
  return true;
}

CSourceDescriptionChunkCollection::~CSourceDescriptionChunkCollection()
{
  this->Clear();
}

CSourceDescriptionChunk *CSourceDescriptionChunkCollection::CloneItem(CSourceDescriptionChunk *) const
{
  return nullptr;
}
