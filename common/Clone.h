#pragma once

// The last step of every Clone: an empty object of the source's class (made by its factory) is
// filled through CloneInternal; when that fails the copy is destroyed and the answer is null.

template <typename TCopy, typename TSource> TCopy *FinishClone(const TSource *source, TCopy *copy)
{
  if (copy == nullptr)
    return nullptr;
  if (!source->CloneInternal(copy))
  {
    delete copy;
    return nullptr;
  }
  return copy;
}
