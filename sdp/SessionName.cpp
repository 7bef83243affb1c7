/*
 * Accepts an s= line once the base parse has split it, and keeps a second copy of the value as the
 * name.
 */
#include "sdp/SessionName.h"

#include "common/StringHelpers.h"

CSessionName::~CSessionName()
{
  // The base destructor frees only the base strings.
  CSessionName::Clear();
}

unsigned CSessionName::Parse(const wchar_t *text, unsigned length)
{
  const unsigned consumed = CSessionTag::Parse(text, length);
  if (!this->IsAcceptedLine(consumed, L"s") || !this->SetTag(L"s"))
    return this->Refuse();
  this->sessionName = CopyString(this->tagContent);
  if (this->sessionName == nullptr)
    return this->Refuse();
  return consumed;
}

void CSessionName::Clear()
{
  CSessionTag::Clear();
  FreeAndClear(this->sessionName);
}
