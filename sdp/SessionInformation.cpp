/*
 * Takes an i= line by running the base parse first, then copying the value it left in tagContent.
 */
#include "sdp/SessionInformation.h"

#include "common/StringHelpers.h"

CSessionInformation::~CSessionInformation()
{
  CSessionInformation::Clear();
}

unsigned CSessionInformation::Parse(const wchar_t *text, unsigned length)
{
  const unsigned consumed = CSessionTag::Parse(text, length);
  if (!this->IsAcceptedLine(consumed, L"i") || !this->SetTag(L"i"))
    return this->Refuse();
  this->sessionInformation = CopyString(this->tagContent);
  // A failed copy also clears the base strings, so no half-filled line remains.
  if (this->sessionInformation == nullptr)
    return this->Refuse();
  return consumed;
}

void CSessionInformation::Clear()
{
  CSessionTag::Clear();
  FreeAndClear(this->sessionInformation);
}
