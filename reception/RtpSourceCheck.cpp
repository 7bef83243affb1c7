/*
 * Decides which ssrc a track listens to. The first source heard is adopted unless one was named,
 * and Check then refuses others until one takes over, either after a goodbye or by an unbroken run
 * while the current source is silent. Reset clears this state but keeps the takeover limits.
 */
#include "reception/RtpSourceCheck.h"

CRtpSourceCheck::CRtpSourceCheck() : silence(RTP_SOURCE_SILENCE), takeoverRun(RTP_SOURCE_TAKEOVER_RUN)
{
  this->Reset();
}

void CRtpSourceCheck::Reset()
{
  this->hasSource = false;
  this->source = 0;
  this->lastHeard = 0;
  this->heard = false;
  this->goodbye = false;
  this->hasCandidate = false;
  this->candidate = 0;
  this->candidateNext = 0;
  this->candidateRun = 0;
}

void CRtpSourceCheck::SetExpectedSource(unsigned ssrc, DWORD now)
{
  this->Reset();
  this->hasSource = true;
  this->source = ssrc;
  this->lastHeard = now;
  this->heard = false;
}

void CRtpSourceCheck::SetTakeover(unsigned silenceMilliseconds, unsigned run)
{
  this->silence = silenceMilliseconds;
  this->takeoverRun = (run == 0) ? 1 : run;
}

SourceVerdict CRtpSourceCheck::Check(unsigned ssrc, unsigned sequenceNumber, DWORD now)
{
  if (!this->hasSource || ssrc == this->source)
  {
    this->hasSource = true;
    this->source = ssrc;
    this->lastHeard = now;
    this->heard = true;
    // A packet of the current source breaks a rival's run, which must then start over.
    this->hasCandidate = false;
    return SourceVerdict::Accepted;
  }

  // The run grows only by consecutive numbers of one ssrc, across the wrap too: 65535 then 0 makes
  // 2.
  if (this->hasCandidate && ssrc == this->candidate && (sequenceNumber & 0xFFFF) == this->candidateNext)
    this->candidateRun++;
  else
  {
    this->hasCandidate = true;
    this->candidate = ssrc;
    this->candidateRun = 1;
  }
  this->candidateNext = (sequenceNumber + 1) & 0xFFFF;

  // A source named in the Transport answer that never sent is silent from the start: a server
  // that named another source than it sends from still gets through after the run.
  const bool silent = !this->heard || static_cast<int>(now - this->lastHeard) >= static_cast<int>(this->silence);
  // After a goodbye the first packet of another source is enough, without silence or a run.
  const bool takesOver = this->goodbye || (silent && this->candidateRun >= this->takeoverRun);
  if (!takesOver)
    return SourceVerdict::Foreign;
  this->source = ssrc;
  this->lastHeard = now;
  this->heard = true;
  this->goodbye = false;
  this->hasCandidate = false;
  return SourceVerdict::Switched;
}

void CRtpSourceCheck::Goodbye(unsigned ssrc)
{
  // Only marks the source; it stays current until another one sends.
  if (this->hasSource && ssrc == this->source)
    this->goodbye = true;
}
