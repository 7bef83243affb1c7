/*
 * Owns one session's description, base addresses, headers, tracks and pending request and
 * response, and hands out the held pointers themselves, so a pointer from a getter dies with the
 * next set, clear or parse of that member. Setters store copies, and the caller keeps its
 * argument. Setting the description text does not touch the parsed tree, which follows only when
 * ParseSessionDescription is called. Cloning runs the base class copy first, then the texts, then
 * a fresh parse, then the tracks.
 */
#include "session/RtspDownloadResponse.h"

#include "common/Clone.h"
#include "common/StringHelpers.h"

#include <new>

namespace
{
// Replaces an owned string with a copy of the given one (null clears); false only when a present
// text cannot be copied.
bool ReplaceString(wchar_t *&field, const wchar_t *text)
{
  // The old string goes before the copy is made, so the text must not be the field's own string,
  // and a failed copy leaves the field null rather than at its old value.
  FreeAndClear(field);
  if (text == nullptr)
    return true;
  field = DuplicateString(text);
  return field != nullptr;
}
} // namespace

// Either collection is null when its allocation fails, since nothrow new raises no exception; the
// getters pass that null on.
CRtspDownloadResponse::CRtspDownloadResponse()
    : responseHeaders(new (std::nothrow) CHttpHeaderCollection()), rtspTracks(new (std::nothrow) CRtspTrackCollection())
{
}

CRtspDownloadResponse::~CRtspDownloadResponse()
{
  FreeAndClear(this->sessionDescriptionText);
  DeleteAndClear(this->sessionDescription);
  FreeAndClear(this->contentBase);
  FreeAndClear(this->contentLocation);
  DeleteAndClear(this->responseHeaders);
  DeleteAndClear(this->rtspTracks);
  DeleteAndClear(this->rtspRequest);
  DeleteAndClear(this->rtspResponse);
}

CDownloadResponse *CRtspDownloadResponse::Clone() const
{
  return FinishClone(this, new (std::nothrow) CRtspDownloadResponse());
}

bool CRtspDownloadResponse::CloneInternal(CDownloadResponse *target) const
{
  CRtspDownloadResponse *rtspTarget = dynamic_cast<CRtspDownloadResponse *>(target);
  // The cast gives null both for a null target and for a target of another type; the latter still
  // receives the base class part.
  if (rtspTarget == nullptr)
    return (target == nullptr) ? false : this->CDownloadResponse::CloneInternal(target);
  // The pointer's static type selects the other overload, which copies the session's own members
  // as well.
  return this->CloneInternal(rtspTarget);
}

CSessionDescription *CRtspDownloadResponse::GetSessionDescription() const
{
  return this->sessionDescription;
}

const wchar_t *CRtspDownloadResponse::GetSessionDescriptionText() const
{
  return this->sessionDescriptionText;
}

const wchar_t *CRtspDownloadResponse::GetContentBase() const
{
  return this->contentBase;
}

const wchar_t *CRtspDownloadResponse::GetContentLocation() const
{
  return this->contentLocation;
}

CHttpHeaderCollection *CRtspDownloadResponse::GetResponseHeaders() const
{
  return this->responseHeaders;
}

CRtspTrackCollection *CRtspDownloadResponse::GetRtspTracks() const
{
  return this->rtspTracks;
}

CRtspRequest *CRtspDownloadResponse::GetRtspRequest() const
{
  return this->rtspRequest;
}

CRtspResponse *CRtspDownloadResponse::GetRtspResponse() const
{
  return this->rtspResponse;
}

bool CRtspDownloadResponse::SetSessionDescriptionText(const wchar_t *text)
{
  return ReplaceString(this->sessionDescriptionText, text);
}

bool CRtspDownloadResponse::SetContentBase(const wchar_t *uri)
{
  return ReplaceString(this->contentBase, uri);
}

bool CRtspDownloadResponse::SetContentLocation(const wchar_t *uri)
{
  return ReplaceString(this->contentLocation, uri);
}

// The held request is destroyed first, so the argument must not be that same object. The returned
// pointer stays owned here.
CRtspRequest *CRtspDownloadResponse::SetRtspRequest(const CRtspRequest *request)
{
  DeleteAndClear(this->rtspRequest);
  if (request != nullptr)
    this->rtspRequest = request->Clone();
  return this->rtspRequest;
}

CRtspResponse *CRtspDownloadResponse::SetRtspResponse(const CRtspResponse *response)
{
  DeleteAndClear(this->rtspResponse);
  if (response != nullptr)
    this->rtspResponse = response->Clone();
  return this->rtspResponse;
}

void CRtspDownloadResponse::ClearRtspRequest()
{
  DeleteAndClear(this->rtspRequest);
}

void CRtspDownloadResponse::ClearRtspResponse()
{
  DeleteAndClear(this->rtspResponse);
}

void CRtspDownloadResponse::ClearRtspRequestAndResponse()
{
  this->ClearRtspRequest();
  this->ClearRtspResponse();
}

bool CRtspDownloadResponse::ParseSessionDescription()
{
  DeleteAndClear(this->sessionDescription);
  if (this->sessionDescriptionText == nullptr)
    return false;
  CSessionDescription *description = new (std::nothrow) CSessionDescription();
  if (description == nullptr)
    return false;
  if (!description->Parse(this->sessionDescriptionText, static_cast<unsigned>(wcslen(this->sessionDescriptionText))))
  {
    delete description;
    return false;
  }
  // Stored only after a successful parse, so a tree that is present came from a complete parse.
  this->sessionDescription = description;
  return true;
}

bool CRtspDownloadResponse::CloneInternal(CRtspDownloadResponse *target) const
{
  if (target == nullptr || !this->CDownloadResponse::CloneInternal(target))
    return false;
  ReplaceString(target->sessionDescriptionText, this->sessionDescriptionText);
  ReplaceString(target->contentBase, this->contentBase);
  bool result = ReplaceString(target->contentLocation, this->contentLocation);
  // The tree is rebuilt from the target's text, which must therefore be copied before this step.
  // The call stands left of the && so that it runs even when result is already false.
  if (this->sessionDescription != nullptr)
    result = target->ParseSessionDescription() && result;
  if (target->rtspTracks == nullptr)
    result = false;
  else
    result = target->rtspTracks->AppendCopies(this->rtspTracks) && result;
  return result;
}
