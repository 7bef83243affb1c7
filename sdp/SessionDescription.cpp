#include "sdp/SessionDescription.h"

#include "common/StringHelpers.h"
#include "sdp/SessionTagFactory.h"

#include <cwchar>
#include <new>

namespace
{
// The characters of text before its terminating null, at most length: the description is read no
// further than either bound, whatever the caller's length says.
unsigned BoundedLength(const wchar_t *text, unsigned length)
{
  unsigned count = 0;
  while (count < length && text[count] != L'\0')
    count++;
  return count;
}

wchar_t *CopyBounded(const wchar_t *text, unsigned length)
{
  wchar_t *copy = static_cast<wchar_t *>(CoTaskMemAlloc((static_cast<size_t>(length) + 1) * sizeof(wchar_t)));
  if (copy == nullptr)
    return nullptr;
  std::wmemcpy(copy, text, length);
  copy[length] = L'\0';
  return copy;
}
} // namespace

CSessionDescription::CSessionDescription()
{
  this->mediaDescriptions = new (std::nothrow) CMediaDescriptionCollection();
  this->attributes = new (std::nothrow) CAttributeCollection();
}

CSessionDescription::~CSessionDescription()
{
  this->DeleteSessionLines();
  DeleteAndClear(this->mediaDescriptions);
  DeleteAndClear(this->attributes);
}

bool CSessionDescription::Parse(const wchar_t *text, unsigned length)
{
  this->DeleteSessionLines();
  if (text == nullptr)
    return false;
  const unsigned available = BoundedLength(text, length);
  if (available <= 2 || this->mediaDescriptions == nullptr || this->attributes == nullptr)
    return false;
  this->mediaDescriptions->Clear();
  this->attributes->Clear();

  // Every line end (CR LF, LF CR, lone CR, lone LF) becomes one LF. A blank line in the source
  // stays as two LFs in a row, an empty line that the walk refuses.
  const CWideString source(CopyBounded(text, available));
  const CWideString withoutCarriageReturns(ReplaceWithLineFeed(source, L"\r"));
  const CWideString normalised(ReplaceWithLineFeed(withoutCarriageReturns, L"\n\n"));
  if (normalised == nullptr)
    return false;

  const unsigned normalisedLength = static_cast<unsigned>(std::wcslen(normalised));
  const CSessionTagFactory factory;
  for (unsigned position = 0; position < normalisedLength;)
  {
    unsigned consumed = 0;
    std::unique_ptr<CSessionTag> tag(
      factory.CreateSessionTag(normalised + position, normalisedLength - position, &consumed));
    if (consumed == 0 || !this->Store(tag))
      return false;
    position += consumed;
  }
  return true;
}

// Keeps the line where it belongs: the first of each session-level line, every media description
// and attribute. Other lines are dropped (the tag is freed by the caller's scope). False only when
// keeping a line failed.
bool CSessionDescription::Store(std::unique_ptr<CSessionTag> &tag)
{
  if (tag->IsLineTag(L"v") && this->protocolVersion == nullptr)
    return TakeSessionTag(tag, this->protocolVersion);
  if (tag->IsLineTag(L"o") && this->origin == nullptr)
    return TakeSessionTag(tag, this->origin);
  if (tag->IsLineTag(L"s") && this->sessionName == nullptr)
    return TakeSessionTag(tag, this->sessionName);
  if (tag->IsLineTag(L"i") && this->sessionInformation == nullptr)
    return TakeSessionTag(tag, this->sessionInformation);
  if (tag->IsLineTag(L"c") && this->connectionData == nullptr)
    return TakeSessionTag(tag, this->connectionData);
  if (tag->IsLineTag(L"m"))
    return AppendSessionTag<CMediaDescription>(tag, this->mediaDescriptions);
  if (tag->IsLineTag(L"a"))
    return AppendSessionTag<CAttribute>(tag, this->attributes);
  return true;
}

void CSessionDescription::DeleteSessionLines()
{
  DeleteAndClear(this->protocolVersion);
  DeleteAndClear(this->origin);
  DeleteAndClear(this->sessionName);
  DeleteAndClear(this->sessionInformation);
  DeleteAndClear(this->connectionData);
}
