/*
 * Parses the single items of a source description chunk. The base class reads any type, length and
 * value; the derived classes check the type first and then either reuse that parse or, for END,
 * replace it. Values are owned copies, and a failed parse leaves the item cleared.
 */
#include "rtp/SourceDescriptionItem.h"

constexpr unsigned SOURCE_DESCRIPTION_ITEM_HEADER_SIZE = 2;

CSourceDescriptionItem::CSourceDescriptionItem()
  : type(RTP_VALUE_NOT_SET), size(RTP_VALUE_NOT_SET), data(nullptr), dataSize(0)
{
}

CSourceDescriptionItem::~CSourceDescriptionItem()
{
  FreeAndClear(this->data);
}

unsigned CSourceDescriptionItem::GetType() const
{
  return this->type;
}

unsigned CSourceDescriptionItem::GetSize() const
{
  return this->size;
}

const unsigned char *CSourceDescriptionItem::GetData() const
{
  return this->data;
}

unsigned CSourceDescriptionItem::GetDataSize() const
{
  return this->dataSize;
}

void CSourceDescriptionItem::Clear()
{
  this->type = RTP_VALUE_NOT_SET;
  this->size = RTP_VALUE_NOT_SET;
  FreeAndClear(this->data);
  this->dataSize = 0;
}

bool CSourceDescriptionItem::Parse(const unsigned char *data, unsigned length)
{
  // Clear frees the item's own octets first, so the input must not point into them.
  this->Clear();
  if (data == nullptr || length < SOURCE_DESCRIPTION_ITEM_HEADER_SIZE)
    return false;
  const unsigned valueLength = data[1];
  // A length octet of 5 needs 7 octets in all; with 6 the item is refused. A length of 0 passes
  // here, though the text and private items refuse it.
  if (length < SOURCE_DESCRIPTION_ITEM_HEADER_SIZE + valueLength ||
      !ReplaceOctets(this->data, data + SOURCE_DESCRIPTION_ITEM_HEADER_SIZE, valueLength))
  {
    this->Clear();
    return false;
  }
  this->type = data[0];
  this->size = SOURCE_DESCRIPTION_ITEM_HEADER_SIZE + valueLength;
  this->dataSize = valueLength;
  return true;
}

CTextSourceDescriptionItem::CTextSourceDescriptionItem(unsigned itemType) : text(nullptr), itemType(itemType)
{
}

CTextSourceDescriptionItem::~CTextSourceDescriptionItem()
{
  FreeAndClear(this->text);
}

// The base Parse reaches this override through its virtual Clear call, so the text of an earlier
// parse is freed before a new one is stored.
void CTextSourceDescriptionItem::Clear()
{
  CSourceDescriptionItem::Clear();
  FreeAndClear(this->text);
}

bool CTextSourceDescriptionItem::Parse(const unsigned char *data, unsigned length)
{
  // The type is checked first so that items of another type cost no copy.
  if (data == nullptr || length < SOURCE_DESCRIPTION_ITEM_HEADER_SIZE || data[0] != this->itemType ||
      data[1] == 0 || !CSourceDescriptionItem::Parse(data, length))
  {
    this->Clear();
    return false;
  }
  // The base parse has succeeded by now, so a failed conversion has to undo it: an item never
  // reports octets without their text.
  this->text = OctetsToWide(this->data, this->dataSize);
  if (this->text == nullptr)
  {
    this->Clear();
    return false;
  }
  return true;
}

// END has no length octet, so the base parse, which needs two octets, is not used. The size of 1
// lets a caller step over just this octet.
bool CNullSourceDescriptionItem::Parse(const unsigned char *data, unsigned length)
{
  this->Clear();
  if (data == nullptr || length < 1 || data[0] != SOURCE_DESCRIPTION_ITEM_TYPE_END)
    return false;
  this->type = SOURCE_DESCRIPTION_ITEM_TYPE_END;
  this->size = 1;
  return true;
}

// The type test keeps other items out and the length test refuses an empty value; the base parse
// does the copying.
bool CPrivateSourceDescriptionItem::Parse(const unsigned char *data, unsigned length)
{
  if (data == nullptr || length < SOURCE_DESCRIPTION_ITEM_HEADER_SIZE || data[0] != SOURCE_DESCRIPTION_ITEM_TYPE_PRIVATE ||
      data[1] == 0 || !CSourceDescriptionItem::Parse(data, length))
  {
    this->Clear();
    return false;
  }
  return true;
}

CSourceDescriptionItemCollection::~CSourceDescriptionItemCollection()
{
  this->Clear();
}

CSourceDescriptionItem *CSourceDescriptionItemCollection::CloneItem(CSourceDescriptionItem *) const
{
  return nullptr;
}
