/*
 * Reads a WWW-Authenticate line in two steps: ParseNamed checks it against the header name, then
 * AddChallenges turns the inherited value into the challenge list that GetChallenges exposes.
 */
#include "rtsp/RtspWwwAuthenticateResponseHeader.h"

#include <new>

namespace
{
const wchar_t kCanonicalName[] = L"WWW-Authenticate";
} // namespace

bool CRtspWwwAuthenticateResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  // Emptied before any check, so a reused object does not show the previous line's challenges
  // after a refusal.
  this->challenges.Clear();
  if (!this->ParseNamed(line, length, kCanonicalName))
    return false;
  if (this->challenges.AddChallenges(this->value) == 0)
    return false;
  return this->SetResponseHeaderType(kCanonicalName);
}

bool CRtspWwwAuthenticateResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspWwwAuthenticateResponseHeader *header = dynamic_cast<CRtspWwwAuthenticateResponseHeader *>(target);
  // The qualified call avoids virtual dispatch, which would re-enter this override.
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  header->challenges.Clear();
  return header->challenges.AppendCopies(&this->challenges);
}

CHttpHeader *CRtspWwwAuthenticateResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspWwwAuthenticateResponseHeader();
}

const CAuthenticationChallengeCollection *CRtspWwwAuthenticateResponseHeader::GetChallenges() const
{
  return &this->challenges;
}
