/*
 * Holds owned copies of a format's name and type, both replaced through one helper.
 */
#include "sdp/MediaFormat.h"

#include "common/StringHelpers.h"

namespace
{
bool ReplaceWithCopy(wchar_t *&field, const wchar_t *value)
{
  // Freed before copying, so value must not point into the string being replaced.
  FreeAndClear(field);
  field = DuplicateString(value);
  return value == nullptr || field != nullptr;
}
} // namespace

CMediaFormat::~CMediaFormat()
{
  FreeAndClear(this->name);
  FreeAndClear(this->type);
}

bool CMediaFormat::SetName(const wchar_t *value)
{
  return ReplaceWithCopy(this->name, value);
}

bool CMediaFormat::SetType(const wchar_t *value)
{
  return ReplaceWithCopy(this->type, value);
}
