#pragma once

// The owning pointer collection every list of the system is built on, and its refinement with
// lookup by key. The host builds parameter collections itself and calls them through these
// virtual operations, so the field order and the slot order of the operations are fixed.

#include "common/StringHelpers.h"
#include "platform/Memory.h"

#include <cstring>
#include <cwctype>

template <typename TItem> class CCollection
{
public:
  CCollection()
  {
    this->items = static_cast<TItem **>(CoTaskMemAlloc(kInitialCapacity * sizeof(TItem *)));
    if (this->items != nullptr)
    {
      std::memset(this->items, 0, kInitialCapacity * sizeof(TItem *));
      this->capacity = kInitialCapacity;
    }
  }

  CCollection(const CCollection &) = delete;
  CCollection &operator=(const CCollection &) = delete;

  // slot 0
  virtual ~CCollection()
  {
    // Derived collections clear themselves in their own destructor (they know how their items
    // are destroyed); this frees what is left and the array.
    for (unsigned i = 0; i < this->count; i++)
    {
      delete this->items[i];
      this->items[i] = nullptr;
    }
    this->count = 0;
    FreeAndClear(this->items);
    this->capacity = 0;
  }

  // slot 1
  virtual bool Add(TItem *item)
  {
    if (item == nullptr)
      return false;
    if (!this->Reserve(this->Count() + 1))
      return false;
    this->items[this->count++] = item;
    return true;
  }

  // slot 2
  virtual bool Insert(unsigned position, TItem *item)
  {
    if (position > this->count)
      return false;
    if (!this->Reserve(this->count + 1))
      return false;
    for (unsigned i = this->count; i > position; i--)
      this->items[i] = this->items[i - 1];
    this->items[position] = item;
    this->count++;
    return true;
  }

  // slot 3
  virtual bool AppendCopies(const CCollection<TItem> *other)
  {
    if (other == nullptr)
      return true;
    // The count is taken once, so appending a collection to itself copies each item once
    // instead of chasing its own growth.
    const unsigned total = other->Count();
    bool result = true;
    for (unsigned i = 0; i < total; i++)
    {
      TItem *copy = this->CloneItem(other->ItemAt(i));
      if (!this->Add(copy))
      {
        this->DestroyItem(copy);
        result = false;
      }
    }
    return result;
  }

  // slot 4
  virtual void Clear()
  {
    for (unsigned i = 0; i < this->count; i++)
    {
      if (this->items[i] != nullptr)
        this->DestroyItem(this->items[i]);
      this->items[i] = nullptr;
    }
    this->count = 0;
  }

  // slot 5
  virtual TItem *ItemAt(unsigned index) const
  {
    return (index < this->count) ? this->items[index] : nullptr;
  }

  // slot 6
  virtual unsigned Count() const { return this->count; }

  // slot 7
  virtual bool RemoveAt(unsigned index)
  {
    if (index >= this->count)
      return false;
    this->DestroyItem(this->items[index]);
    for (unsigned i = index; i + 1 < this->count; i++)
      this->items[i] = this->items[i + 1];
    this->count--;
    this->items[this->count] = nullptr;
    return true;
  }

  // slot 8
  virtual bool Reserve(unsigned requested)
  {
    if (requested < this->capacity)
      return true;
    TItem **grown = static_cast<TItem **>(CoTaskMemRealloc(this->items, requested * sizeof(TItem *)));
    if (grown == nullptr)
      return false;
    for (unsigned i = this->capacity; i < requested; i++)
      grown[i] = nullptr;
    this->items = grown;
    this->capacity = requested;
    return true;
  }

  // slot 9
  virtual TItem *CloneItem(TItem *item) const = 0;

  unsigned Capacity() const { return this->capacity; }

protected:
  static constexpr unsigned kInitialCapacity = 16;

  // How an item is destroyed: through its own destructor. Not virtual, so that the dispatch table
  // holds exactly the operations above, in their order.
  static void DestroyItem(TItem *item) { delete item; }

  TItem **items = nullptr;
  unsigned count = 0;
  unsigned capacity = 0;
};

// Case-insensitive comparison of wide strings as the run-time's _wcsicmp does.
inline int CompareStringsIgnoreCase(const wchar_t *a, const wchar_t *b)
{
  for (;; a++, b++)
  {
    const wint_t ca = std::towlower(static_cast<wint_t>(*a));
    const wint_t cb = std::towlower(static_cast<wint_t>(*b));
    if (ca != cb)
      return ca < cb ? -1 : 1;
    if (ca == 0)
      return 0;
  }
}

template <typename TItem, typename TKey> class CKeyedCollection : public CCollection<TItem>
{
public:
  // slot 10
  virtual bool Contains(TKey key, const void *context) const { return this->Find(key, context) != nullptr; }

  // slot 11
  virtual TItem *Find(TKey key, const void *context) const
  {
    const int index = this->IndexOfKey(key, context);
    return (index == -1) ? nullptr : this->ItemAt(static_cast<unsigned>(index));
  }

  // slot 12
  virtual bool RemoveKey(TKey key, const void *context)
  {
    const int index = this->IndexOfKey(key, context);
    return (index == -1) ? false : this->RemoveAt(static_cast<unsigned>(index));
  }

  // slot 13
  virtual int IndexOfKey(TKey key, const void *context) const
  {
    for (unsigned i = 0; i < this->Count(); i++)
      if (this->CompareKeys(key, this->KeyOf(this->ItemAt(i)), context) == 0)
        return static_cast<int>(i);
    return -1;
  }

  // slot 14
  virtual bool Replace(TKey key, const void *context, TItem *item)
  {
    const int index = this->IndexOfKey(key, context);
    if (index != -1 && !this->RemoveAt(static_cast<unsigned>(index)))
      return false;
    return this->Add(item);
  }

  // slot 15
  virtual int CompareItems(TItem *item1, TItem *item2, const void *context) const
  {
    return this->CompareKeys(this->KeyOf(item1), this->KeyOf(item2), context);
  }

  // slot 16: the context points at one flag; when it is set, case is ignored.
  virtual int CompareKeys(TKey key1, TKey key2, const void *context) const
  {
    const bool ignoreCase = (context != nullptr) && *static_cast<const bool *>(context);
    if (!ignoreCase || key1 == nullptr || key2 == nullptr)
      return CompareStrings(key1, key2);
    return CompareStringsIgnoreCase(key1, key2);
  }

  // slot 17
  virtual TKey KeyOf(TItem *item) const = 0;
};

// The context values of keyed look-ups.
inline constexpr bool kIgnoreCase = true;
inline constexpr bool kMatchCase = false;
