#pragma once

// The keep-alive schedule of a playing session, kept by the worker thread: when the next
// keep-alive request is due, which method it uses, and which keep-alive answers are awaited. It
// does no input or output; the worker sends what it hands out and gives it the answers.
//
// A server drops a session it has not heard of for its session timeout, so a request that names
// the session goes out before that time runs out: at the timeout less 5 s for timeouts of 20 s and
// more, at half the timeout (at least 1 s) for shorter ones, or at the configured interval.

#include "platform/Types.h"
#include "rtsp/RtspRequest.h"

// The session timeout a server means when it names none, in seconds.
constexpr unsigned RTSP_KEEP_ALIVE_DEFAULT_SESSION_TIMEOUT = 60;
// Keep-alive answers awaited at one time; an older one is given up when a newer one needs room.
constexpr unsigned RTSP_KEEP_ALIVE_MAXIMUM_OUTSTANDING = 8;

// Milliseconds between keep-alive requests for a session timeout in seconds.
unsigned GetAutomaticKeepAliveInterval(unsigned sessionTimeoutSeconds);

class CRtspKeepAlive
{
public:
  CRtspKeepAlive() = default;
  ~CRtspKeepAlive();
  CRtspKeepAlive(const CRtspKeepAlive &) = delete;
  CRtspKeepAlive &operator=(const CRtspKeepAlive &) = delete;

  // Takes ownership of the pattern of every keep-alive request (method, URI, Session header,
  // timeout) and makes the first one due `intervalMs` after `start`. An automatic interval follows
  // the session timeout that later answers name.
  void Start(CRtspRequest *pattern, unsigned intervalMs, bool automatic, DWORD start);
  // No keep-alive is due any more; answers still awaited are still recognised.
  void Stop();
  bool IsActive() const { return this->active; }
  bool IsDue(DWORD now) const;
  unsigned GetInterval() const { return this->intervalMs; }
  // The method of the next keep-alive, null when none was started.
  const wchar_t *GetMethod() const;

  // A new request for the next keep-alive with this CSeq (the caller owns it), or null when it
  // cannot be made (that one is skipped). Records the answer as awaited and schedules the next.
  CRtspRequest *CreateNext(unsigned sequenceNumber, DWORD now);

  // What is known of a keep-alive whose answer was awaited.
  struct SentRequest
  {
    unsigned sequenceNumber = 0;
    DWORD sentTicks = 0;
    bool getParameter = false; // sent as GET_PARAMETER
    bool reportedLate = false; // its missing answer was already reported
  };
  // True when `sequenceNumber` is the CSeq of a keep-alive whose answer is awaited; the entry is
  // given and no longer awaited.
  bool TakeAnswer(unsigned sequenceNumber, SentRequest &sent);
  // Whether an answer with this CSeq is awaited (nothing is taken).
  bool IsAwaiting(unsigned sequenceNumber) const;
  // True for one awaited answer that has not come within the answer time and was not reported
  // yet; it stays awaited (a late answer is still recognised) and is not reported again.
  bool TakeOverdue(DWORD now, SentRequest &overdue);

  // GET_PARAMETER was refused: OPTIONS from now on, the next one due at once. False when the
  // OPTIONS pattern cannot be made (the keep-alive then goes on as it was).
  bool UseOptions(DWORD now);
  bool IsUsingOptions() const { return this->usingOptions; }
  // An answer named this session timeout: an automatic interval follows it.
  void SetSessionTimeout(unsigned seconds);
  // How long an answer may take before it is reported as late.
  unsigned GetAnswerTime() const;
  // Milliseconds from now until the schedule has something to do (a keep-alive due, an awaited
  // answer to report as late); UINT32_MAX when nothing is scheduled. A keep-alive already due
  // counts only when it may be sent (no request of the caller runs), so that a worker waiting for
  // the exchange to end does not wake at once again and again.
  unsigned GetTimeToNextEvent(DWORD now, bool maySend) const;

private:
  CRtspRequest *pattern = nullptr;
  bool active = false;
  bool automatic = false;
  bool usingOptions = false;
  unsigned intervalMs = 0;
  DWORD nextDue = 0;
  SentRequest awaited[RTSP_KEEP_ALIVE_MAXIMUM_OUTSTANDING] = {};
  unsigned awaitedCount = 0;
};
