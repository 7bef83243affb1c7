#include "sdp/ProtocolVersion.h"

#include "common/StringHelpers.h"

unsigned CProtocolVersion::Parse(const wchar_t *text, unsigned length)
{
  this->version = 0;
  const unsigned consumed = CSessionTag::Parse(text, length);
  if (!this->IsAcceptedLine(consumed, L"v") || !this->SetTag(L"v"))
    return this->Refuse();
  // Any value is accepted: text without a leading number reads as version 0.
  this->version = static_cast<unsigned>(ParseDecimal(this->tagContent, 0));
  return consumed;
}

unsigned CProtocolVersion::GetVersion() const
{
  return this->version;
}

void CProtocolVersion::SetVersion(unsigned value)
{
  this->version = value;
}
