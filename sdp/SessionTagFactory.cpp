#include "sdp/SessionTagFactory.h"

#include "sdp/BinaryAttribute.h"
#include "sdp/ConnectionData.h"
#include "sdp/ControlAttribute.h"
#include "sdp/MediaDescription.h"
#include "sdp/Origin.h"
#include "sdp/ProtocolVersion.h"
#include "sdp/RtpMapAttribute.h"
#include "sdp/SessionInformation.h"
#include "sdp/SessionName.h"

#include <new>
#include <span>

namespace
{
using CreateTag = CSessionTag *(*)();

template <typename T> CSessionTag *Create()
{
  return new (std::nothrow) T();
}

const CreateTag kProtocolVersion[] = {&Create<CProtocolVersion>};
const CreateTag kOrigin[] = {&Create<COrigin>};
const CreateTag kSessionName[] = {&Create<CSessionName>};
const CreateTag kSessionInformation[] = {&Create<CSessionInformation>};
const CreateTag kConnectionData[] = {&Create<CConnectionData>};
const CreateTag kMediaDescription[] = {&Create<CMediaDescription>};
// The specific attribute kinds first; a plain attribute takes whatever has a name.
const CreateTag kAttribute[] = {&Create<CControlAttribute>, &Create<CRtpMapAttribute>,
                                &Create<CBinaryAttribute>, &Create<CAttribute>};

// The classes tried, in order, for a line letter; none for letters the system does not read.
std::span<const CreateTag> CandidatesFor(wchar_t letter)
{
  switch (letter)
  {
  case L'v':
    return kProtocolVersion;
  case L'o':
    return kOrigin;
  case L's':
    return kSessionName;
  case L'i':
    return kSessionInformation;
  case L'c':
    return kConnectionData;
  case L'm':
    return kMediaDescription;
  case L'a':
    return kAttribute;
  default:
    return {};
  }
}
} // namespace

CSessionTag *CSessionTagFactory::CreateSessionTag(const wchar_t *text, unsigned length, unsigned *consumed) const
{
  if (consumed != nullptr)
    *consumed = 0;
  if (text == nullptr || consumed == nullptr || length == 0)
    return nullptr;

  std::unique_ptr<CSessionTag> plain(new (std::nothrow) CSessionTag());
  if (plain == nullptr)
    return nullptr;
  const unsigned plainCount = plain->Parse(text, length);
  if (plainCount == 0)
    return nullptr;

  const std::span<const CreateTag> candidates = CandidatesFor(text[0]);
  if (candidates.empty())
  {
    // A letter without a class: read and handed back for the caller to drop.
    *consumed = plainCount;
    return plain.release();
  }
  for (const CreateTag create : candidates)
  {
    std::unique_ptr<CSessionTag> specific(create());
    if (specific == nullptr)
      return nullptr;
    const unsigned count = specific->Parse(text, length);
    if (count != 0)
    {
      *consumed = count;
      return specific.release();
    }
    // A class that ran out of memory did not judge the line: a later, looser class must not take it.
    if (specific->HasAllocationFailed())
      return nullptr;
  }
  // Every class of a known letter refused the line: the plain tag with a count of 0 fails the walk.
  return plain.release();
}
