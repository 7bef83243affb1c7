#pragma once

// The items of an RTCP source description chunk: a type octet, a length octet and the value.
// One class per item type; the text items keep their value as a wide string besides the octets.

#include "common/Collection.h"
#include "rtp/Octets.h"

constexpr unsigned SOURCE_DESCRIPTION_ITEM_TYPE_END = 0;
constexpr unsigned SOURCE_DESCRIPTION_ITEM_TYPE_CANONICAL_END_POINT = 1;
constexpr unsigned SOURCE_DESCRIPTION_ITEM_TYPE_USER_NAME = 2;
constexpr unsigned SOURCE_DESCRIPTION_ITEM_TYPE_EMAIL = 3;
constexpr unsigned SOURCE_DESCRIPTION_ITEM_TYPE_PHONE_NUMBER = 4;
constexpr unsigned SOURCE_DESCRIPTION_ITEM_TYPE_GEOGRAPHIC_USER_LOCATION = 5;
constexpr unsigned SOURCE_DESCRIPTION_ITEM_TYPE_TOOL = 6;
constexpr unsigned SOURCE_DESCRIPTION_ITEM_TYPE_NOTE = 7;
constexpr unsigned SOURCE_DESCRIPTION_ITEM_TYPE_PRIVATE = 8;

class CSourceDescriptionItem
{
public:
  CSourceDescriptionItem();
  CSourceDescriptionItem(const CSourceDescriptionItem &) = delete;
  CSourceDescriptionItem &operator=(const CSourceDescriptionItem &) = delete;

  virtual ~CSourceDescriptionItem();
  virtual unsigned GetType() const;
  // Octets the item occupies: the value length plus the type and length octets.
  virtual unsigned GetSize() const;
  virtual const unsigned char *GetData() const;
  virtual unsigned GetDataSize() const;
  virtual void Clear();
  // Reads type, length and a copy of the value; any type is accepted here.
  virtual bool Parse(const unsigned char *data, unsigned length);

protected:
  unsigned type;
  unsigned size;
  unsigned char *data;
  unsigned dataSize;
};

// An item whose value is text (CNAME, NAME, EMAIL, PHONE, LOC, TOOL, NOTE): it accepts only its
// own, non-empty type and keeps the value converted from UTF-8.
class CTextSourceDescriptionItem : public CSourceDescriptionItem
{
public:
  ~CTextSourceDescriptionItem() override;

  void Clear() override;
  bool Parse(const unsigned char *data, unsigned length) override;

  const wchar_t *GetText() const { return this->text; }

protected:
  explicit CTextSourceDescriptionItem(unsigned itemType);

  wchar_t *text;

private:
  const unsigned itemType;
};

// END: one zero octet that closes a chunk's item list.
class CNullSourceDescriptionItem : public CSourceDescriptionItem
{
public:
  bool Parse(const unsigned char *data, unsigned length) override;
};

class CCanonicalEndPointSourceDescriptionItem : public CTextSourceDescriptionItem
{
public:
  CCanonicalEndPointSourceDescriptionItem() : CTextSourceDescriptionItem(SOURCE_DESCRIPTION_ITEM_TYPE_CANONICAL_END_POINT) {}
};

class CUserNameSourceDescriptionItem : public CTextSourceDescriptionItem
{
public:
  CUserNameSourceDescriptionItem() : CTextSourceDescriptionItem(SOURCE_DESCRIPTION_ITEM_TYPE_USER_NAME) {}
};

class CEmailSourceDescriptionItem : public CTextSourceDescriptionItem
{
public:
  CEmailSourceDescriptionItem() : CTextSourceDescriptionItem(SOURCE_DESCRIPTION_ITEM_TYPE_EMAIL) {}
};

class CPhoneNumberSourceDescriptionItem : public CTextSourceDescriptionItem
{
public:
  CPhoneNumberSourceDescriptionItem() : CTextSourceDescriptionItem(SOURCE_DESCRIPTION_ITEM_TYPE_PHONE_NUMBER) {}
};

class CGeographicUserLocationSourceDescriptionItem : public CTextSourceDescriptionItem
{
public:
  CGeographicUserLocationSourceDescriptionItem()
    : CTextSourceDescriptionItem(SOURCE_DESCRIPTION_ITEM_TYPE_GEOGRAPHIC_USER_LOCATION)
  {
  }
};

class CToolSourceDescriptionItem : public CTextSourceDescriptionItem
{
public:
  CToolSourceDescriptionItem() : CTextSourceDescriptionItem(SOURCE_DESCRIPTION_ITEM_TYPE_TOOL) {}
};

class CNoteSourceDescriptionItem : public CTextSourceDescriptionItem
{
public:
  CNoteSourceDescriptionItem() : CTextSourceDescriptionItem(SOURCE_DESCRIPTION_ITEM_TYPE_NOTE) {}
};

// PRIV: the value is kept as raw octets (prefix length, prefix and value are not split).
class CPrivateSourceDescriptionItem : public CSourceDescriptionItem
{
public:
  bool Parse(const unsigned char *data, unsigned length) override;
};

class CSourceDescriptionItemCollection : public CCollection<CSourceDescriptionItem>
{
public:
  CSourceDescriptionItemCollection() = default;
  ~CSourceDescriptionItemCollection() override;

  // Items are parsed, never copied: there is no copy to make.
  CSourceDescriptionItem *CloneItem(CSourceDescriptionItem *item) const override;
};
