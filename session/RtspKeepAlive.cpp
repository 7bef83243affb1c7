#include "session/RtspKeepAlive.h"

#include "common/StringHelpers.h"
#include "rtsp/RtspGetParameterRequest.h"
#include "rtsp/RtspOptionsRequest.h"

#include <cstdint>
#include <memory>
#include <new>

namespace
{
// Sessions of at least this many seconds are refreshed this long before they run out.
constexpr unsigned kLongSessionTimeout = 20;
constexpr unsigned kLongSessionMargin = 5;
constexpr unsigned kShortestAutomaticInterval = 1000;

// Tick counts wrap; the signed difference still tells which of two near ticks comes first.
bool IsReached(DWORD now, DWORD when)
{
  return static_cast<int32_t>(now - when) >= 0;
}
} // namespace

unsigned GetAutomaticKeepAliveInterval(unsigned sessionTimeoutSeconds)
{
  const uint64_t timeoutMs = static_cast<uint64_t>(sessionTimeoutSeconds) * 1000u;
  const uint64_t interval = (sessionTimeoutSeconds >= kLongSessionTimeout) ? timeoutMs - kLongSessionMargin * 1000u : timeoutMs / 2;
  if (interval < kShortestAutomaticInterval)
    return kShortestAutomaticInterval;
  // Far beyond any real timeout; the tick arithmetic needs less than half the tick range.
  return (interval > INT32_MAX) ? static_cast<unsigned>(INT32_MAX) : static_cast<unsigned>(interval);
}

CRtspKeepAlive::~CRtspKeepAlive()
{
  DeleteAndClear(this->pattern);
}

void CRtspKeepAlive::Start(CRtspRequest *request, unsigned interval, bool isAutomatic, DWORD start)
{
  DeleteAndClear(this->pattern);
  this->pattern = request;
  this->automatic = isAutomatic;
  this->usingOptions = (request == nullptr) || CompareStrings(request->GetMethod(), L"OPTIONS") == 0;
  this->intervalMs = (interval == 0) ? 1 : interval;
  this->nextDue = start + this->intervalMs;
  this->active = (request != nullptr);
}

void CRtspKeepAlive::Stop()
{
  this->active = false;
}

bool CRtspKeepAlive::IsDue(DWORD now) const
{
  return this->active && IsReached(now, this->nextDue);
}

const wchar_t *CRtspKeepAlive::GetMethod() const
{
  return (this->pattern != nullptr) ? this->pattern->GetMethod() : nullptr;
}

CRtspRequest *CRtspKeepAlive::CreateNext(unsigned sequenceNumber, DWORD now)
{
  // A keep-alive that cannot be made is skipped, not retried at once.
  this->nextDue = now + this->intervalMs;
  CRtspRequest *request = (this->pattern != nullptr) ? this->pattern->Clone() : nullptr;
  if (request == nullptr)
    return nullptr;
  request->SetSequenceNumber(sequenceNumber);

  // Room for the new one: the oldest awaited answer is given up.
  if (this->awaitedCount == RTSP_KEEP_ALIVE_MAXIMUM_OUTSTANDING)
  {
    for (unsigned i = 1; i < this->awaitedCount; i++)
      this->awaited[i - 1] = this->awaited[i];
    this->awaitedCount--;
  }
  SentRequest &sent = this->awaited[this->awaitedCount++];
  sent.sequenceNumber = sequenceNumber;
  sent.sentTicks = now;
  sent.getParameter = !this->usingOptions;
  sent.reportedLate = false;
  return request;
}

bool CRtspKeepAlive::IsAwaiting(unsigned sequenceNumber) const
{
  for (unsigned i = 0; i < this->awaitedCount; i++)
    if (this->awaited[i].sequenceNumber == sequenceNumber)
      return true;
  return false;
}

bool CRtspKeepAlive::TakeAnswer(unsigned sequenceNumber, SentRequest &sent)
{
  for (unsigned i = 0; i < this->awaitedCount; i++)
  {
    if (this->awaited[i].sequenceNumber != sequenceNumber)
      continue;
    sent = this->awaited[i];
    for (unsigned j = i + 1; j < this->awaitedCount; j++)
      this->awaited[j - 1] = this->awaited[j];
    this->awaitedCount--;
    return true;
  }
  return false;
}

bool CRtspKeepAlive::TakeOverdue(DWORD now, SentRequest &overdue)
{
  const unsigned answerTime = this->GetAnswerTime();
  for (unsigned i = 0; i < this->awaitedCount; i++)
  {
    SentRequest &sent = this->awaited[i];
    if (sent.reportedLate || static_cast<DWORD>(now - sent.sentTicks) <= answerTime)
      continue;
    sent.reportedLate = true;
    overdue = sent;
    return true;
  }
  return false;
}

bool CRtspKeepAlive::UseOptions(DWORD now)
{
  if (this->usingOptions || this->pattern == nullptr)
    return true;
  std::unique_ptr<CRtspOptionsRequest> options(new (std::nothrow) CRtspOptionsRequest());
  if (options == nullptr || !options->SetUri(this->pattern->GetUri()) || !options->SetSessionId(this->pattern->GetSessionId()))
    return false;
  options->SetTimeout(this->pattern->GetTimeout());
  delete this->pattern;
  this->pattern = options.release();
  this->usingOptions = true;
  // The refused request may not have counted as a sign of life: the OPTIONS goes out at once.
  this->nextDue = now;
  return true;
}

void CRtspKeepAlive::SetSessionTimeout(unsigned seconds)
{
  if (!this->automatic)
    return;
  const unsigned interval = GetAutomaticKeepAliveInterval(seconds);
  if (interval == this->intervalMs)
    return;
  // The next one keeps its time unless the new interval wants it sooner.
  const DWORD last = this->nextDue - this->intervalMs;
  this->intervalMs = interval;
  if (IsReached(this->nextDue, last + interval))
    this->nextDue = last + interval;
}

unsigned CRtspKeepAlive::GetTimeToNextEvent(DWORD now, bool maySend) const
{
  unsigned next = UINT32_MAX;
  if (this->active)
  {
    const bool due = IsReached(now, this->nextDue);
    if (!due)
      next = static_cast<unsigned>(this->nextDue - now);
    else if (maySend)
      next = 0;
  }
  const unsigned answerTime = this->GetAnswerTime();
  for (unsigned i = 0; i < this->awaitedCount; i++)
  {
    const SentRequest &sent = this->awaited[i];
    if (sent.reportedLate)
      continue;
    const DWORD elapsed = now - sent.sentTicks;
    // TakeOverdue reports once the elapsed time passes the answer time.
    const unsigned left = (elapsed > answerTime) ? 0 : answerTime - elapsed + 1;
    if (left < next)
      next = left;
  }
  return next;
}

unsigned CRtspKeepAlive::GetAnswerTime() const
{
  const unsigned timeout = (this->pattern != nullptr) ? this->pattern->GetTimeout() : 0;
  return (timeout == 0 || timeout > this->intervalMs) ? this->intervalMs : timeout;
}
