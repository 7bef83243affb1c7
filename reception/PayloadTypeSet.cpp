/*
 * Stores membership as one bit per payload type in four 32-bit words, so type 96 is bit 0 of word
 * 3. AddMediaFormats fills the set through Add, and IsAccepted asks IsEmpty before it looks at a
 * bit.
 */
#include "reception/PayloadTypeSet.h"

#include "sdp/MediaDescription.h"
#include "sdp/MediaFormatCollection.h"

namespace
{
constexpr unsigned kPayloadTypes = 128;
}

CPayloadTypeSet::CPayloadTypeSet()
{
  this->Clear();
}

void CPayloadTypeSet::Clear()
{
  for (unsigned &word : this->bits)
    word = 0;
}

void CPayloadTypeSet::Add(unsigned payloadType)
{
  if (payloadType < kPayloadTypes)
    this->bits[payloadType / 32] |= 1u << (payloadType % 32);
}

// Adds to what the set already holds; call Clear first to replace it.
bool CPayloadTypeSet::AddMediaFormats(const CMediaDescription *description)
{
  const CMediaFormatCollection *formats = (description != nullptr) ? description->GetMediaFormats() : nullptr;
  if (formats == nullptr)
    return false;
  for (unsigned i = 0; i < formats->Count(); i++)
    this->Add(formats->ItemAt(i)->GetPayloadType());
  return !this->IsEmpty();
}

bool CPayloadTypeSet::IsEmpty() const
{
  return (this->bits[0] | this->bits[1] | this->bits[2] | this->bits[3]) == 0;
}

bool CPayloadTypeSet::IsAccepted(unsigned payloadType) const
{
  if (this->IsEmpty())
    return true;
  // The range test must come first: type 128 would index a fifth word.
  return payloadType < kPayloadTypes && (this->bits[payloadType / 32] & (1u << (payloadType % 32))) != 0;
}
