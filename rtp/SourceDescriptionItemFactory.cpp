/*
 * Tries the item classes of a fixed table one after another on the same octets and hands out the
 * first object whose Parse accepts them. Each try gets a fresh object, so a refused one leaves
 * nothing behind for the next.
 */
#include "rtp/SourceDescriptionItemFactory.h"

#include <memory>
#include <new>

namespace
{
using CreateItem = CSourceDescriptionItem *(*)();

template <typename TItem> CSourceDescriptionItem *Create()
{
  return new (std::nothrow) TItem();
}

// The order here is the order of the tries: a class placed earlier wins over a later one that
// would accept the same octets.
const CreateItem kCandidates[] = {
  Create<CCanonicalEndPointSourceDescriptionItem>,
  Create<CUserNameSourceDescriptionItem>,
  Create<CEmailSourceDescriptionItem>,
  Create<CPhoneNumberSourceDescriptionItem>,
  Create<CGeographicUserLocationSourceDescriptionItem>,
  Create<CToolSourceDescriptionItem>,
  Create<CNoteSourceDescriptionItem>,
  Create<CPrivateSourceDescriptionItem>,
  Create<CNullSourceDescriptionItem>,
};
} // namespace

CSourceDescriptionItem *CSourceDescriptionItemFactory::CreateSourceDescriptionItem(const unsigned char *data,
                                                                                   unsigned length, unsigned *consumed)
{
  if (consumed != nullptr)
    *consumed = 0;
  if (data == nullptr || length == 0 || consumed == nullptr)
    return nullptr;
  for (const CreateItem create : kCandidates)
  {
    std::unique_ptr<CSourceDescriptionItem> item(create());
    // A failed allocation ends the search; going on could let a later class take octets that
    // belong to this one.
    if (item == nullptr)
      return nullptr;
    if (item->Parse(data, length))
    {
      *consumed = item->GetSize();
      return item.release();
    }
  }
  return nullptr;
}
