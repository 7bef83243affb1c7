#include "session/TransportStreamFormat.h"

#include "common/StringHelpers.h"
#include "sdp/MediaDescription.h"
#include "sdp/MediaFormat.h"

namespace
{
constexpr unsigned kTransportStreamPayloadType = 33;
}

bool IsTransportStreamFormat(const CMediaDescription *media)
{
  const CMediaFormatCollection *formats = (media != nullptr) ? media->GetMediaFormats() : nullptr;
  const CMediaFormat *first = (formats != nullptr && formats->Count() > 0) ? formats->ItemAt(0) : nullptr;
  if (first == nullptr)
    return false;
  if (first->GetName() != nullptr)
    return CompareStringsIgnoreCase(first->GetName(), L"MP2T") == 0;
  return first->GetPayloadType() == kTransportStreamPayloadType;
}
