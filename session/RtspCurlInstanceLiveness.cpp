// Keeping the session alive and answering the server: once PLAY succeeded the caller hands the
// worker the pattern and schedule of the keep-alive requests (a GET_PARAMETER or OPTIONS naming
// the session, before the server's session timeout runs out), which the worker sends between the
// caller's requests and whose answers it takes itself; and a request the server sends on the
// connection (a camera's ping, an ANNOUNCE) is answered at once.

#include "session/RtspCurlInstance.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "platform/Time.h"
#include "rtsp/RtspGetParameterRequest.h"
#include "rtsp/RtspOptionsRequest.h"
#include "rtsp/RtspSessionResponseHeader.h"
#include "session/RtspWorkerState.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{
const wchar_t kWorkerName[] = L"CurlWorker()";
const wchar_t kInitializeName[] = L"Initialize()";

const wchar_t *KeepAliveMethod(const CRtspKeepAlive::SentRequest &sent)
{
  return sent.getParameter ? L"GET_PARAMETER" : L"OPTIONS";
}
} // namespace

// ----- the caller's side -----

// The pattern of the keep-alive requests and their schedule go to the worker, which sends them
// from now on. GET_PARAMETER without a body changes nothing at the server, so it is the request of
// choice where the server has it; OPTIONS is understood by every server.
void CRtspCurlInstance::StartKeepAlive()
{
  if (this->keepAliveInterval < 0)
  {
    LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName, L"keep-alive turned off");
    return;
  }
  const bool getParameter = this->getParameterListed;
  std::unique_ptr<CRtspRequest> request(getParameter ? static_cast<CRtspRequest *>(new (std::nothrow) CRtspGetParameterRequest())
                                                     : static_cast<CRtspRequest *>(new (std::nothrow) CRtspOptionsRequest()));
  if (request == nullptr || !request->SetUri(this->GetControlUrl()) || !request->SetSessionId(this->sessionId))
  {
    LOG(this->logger, LOGGER_LEVEL_WARNING, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
        L"keep-alive cannot be prepared, the server may end the session after its timeout");
    return;
  }
  request->SetTimeout(this->GetReceiveDataTimeout());
  const bool automatic = (this->keepAliveInterval == RTSP_KEEP_ALIVE_INTERVAL_AUTOMATIC);
  const unsigned interval = automatic ? GetAutomaticKeepAliveInterval(this->sessionTimeout) : static_cast<unsigned>(this->keepAliveInterval);
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: keep-alive with RTSP %s every %u ms (session timeout %u s)", this->instanceName,
      kInitializeName, request->GetMethod(), interval, this->sessionTimeout);

  ScopedMutexLock lock(this->mutex);
  DeleteAndClear(this->keepAliveRequest);
  this->keepAliveRequest = request.release();
  this->keepAliveIntervalMs = interval;
  this->keepAliveAutomatic = automatic;
  this->keepAliveStart = GetTickCount();
  this->keepAliveReady.store(true, std::memory_order_release);
}

// After this no keep-alive goes out: a request of the caller that takes its CSeq afterwards is
// sent after every keep-alive that took a lower one.
void CRtspCurlInstance::StopKeepAlive()
{
  ScopedMutexLock lock(this->mutex);
  this->keepAliveStopped = true;
}

// ----- requests of the server -----

// A request of the server at the start of the bytes is answered at once: 0 bytes taken while it
// is not complete yet. isRequest is false when the bytes are not a request.
unsigned CRtspCurlInstance::TakeServerRequest(CRtspWorkerState &worker, const unsigned char *data, unsigned length, bool &isRequest)
{
  CRtspServerRequest request;
  const HRESULT parsed = ParseRtspServerRequest(data, length, request);
  isRequest = (parsed != 0);
  if (parsed <= 0)
    return 0;
  const unsigned logged = (request.length < RTSP_WORKER_MAXIMUM_LOGGED_TEXT) ? request.length : RTSP_WORKER_MAXIMUM_LOGGED_TEXT;
  this->LogReceivedText(LOGGER_LEVEL_VERBOSE, kWorkerName, L"%s: %s: RTSP request of the server:\n%s", data, logged);
  this->AnswerServerRequest(worker, request);
  return request.length;
}

void CRtspCurlInstance::AnswerServerRequest(CRtspWorkerState &worker, const CRtspServerRequest &request)
{
  CLinearBuffer &output = worker.output;
  const unsigned before = output.OccupiedSize();
  if (worker.connectionEnded || before >= RTSP_WORKER_MAXIMUM_PENDING_OUTPUT || !AppendRtspServerRequestAnswer(request, output))
  {
    if (worker.refusedAnswers.Add(GetTickCount()))
      LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: RTSP request of the server not answered: the connection does not take more",
          this->instanceName, kWorkerName);
    return;
  }
  this->LogReceivedText(LOGGER_LEVEL_VERBOSE, kWorkerName, L"%s: %s: RTSP response to the server:\n%s", output.GetReadPosition() + before,
                        output.OccupiedSize() - before);
  this->FlushOutput(worker);
}

// ----- keep-alive -----

void CRtspCurlInstance::KeepSessionAlive(CRtspWorkerState &worker)
{
  if (!worker.keepAlive.IsActive())
  {
    if (this->keepAliveReady.load(std::memory_order_acquire))
      this->TakeKeepAliveSchedule(worker);
    return;
  }
  const DWORD now = GetTickCount();
  CRtspKeepAlive::SentRequest overdue;
  while (worker.keepAlive.TakeOverdue(now, overdue))
    LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: no answer to keep-alive RTSP %s request (CSeq %u) within %u ms", this->instanceName,
        kWorkerName, KeepAliveMethod(overdue), overdue.sequenceNumber, worker.keepAlive.GetAnswerTime());
  if (worker.keepAlive.IsDue(now))
    this->SendKeepAlive(worker, now);
}

void CRtspCurlInstance::TakeKeepAliveSchedule(CRtspWorkerState &worker)
{
  ScopedMutexLock lock(this->mutex);
  this->keepAliveReady.store(false, std::memory_order_relaxed);
  if (this->keepAliveRequest == nullptr || this->keepAliveStopped)
    return;
  worker.keepAlive.Start(this->keepAliveRequest, this->keepAliveIntervalMs, this->keepAliveAutomatic, this->keepAliveStart);
  this->keepAliveRequest = nullptr;
}

void CRtspCurlInstance::SendKeepAlive(CRtspWorkerState &worker, DWORD now)
{
  if (worker.teardownSent || worker.streamEnd != RtspStreamEnd::None || worker.connectionEnded)
  {
    worker.keepAlive.Stop();
    return;
  }
  // A request of the caller is on its way: it shows the server the client is there, and the
  // keep-alive waits until it is over.
  if (worker.HasExchange())
    return;
  ScopedMutexLock lock(this->mutex);
  if (this->keepAliveStopped)
  {
    worker.keepAlive.Stop();
    return;
  }
  const CRtspDownloadResponse *mailbox = this->rtspDownloadResponse;
  if (mailbox == nullptr || (mailbox->GetRtspRequest() != nullptr && mailbox->GetRtspResponse() == nullptr &&
                             mailbox->GetResultCode() == RTSP_RESULT_IN_PROGRESS))
    return;

  const std::unique_ptr<CRtspRequest> request(worker.keepAlive.CreateNext(this->sequenceNumber++, now));
  const wchar_t *text = (request != nullptr && this->AddClientHeaders(request.get())) ? request->GetRequest() : nullptr;
  CNarrowString narrow(WideToNarrow(text));
  const unsigned length = (narrow != nullptr) ? static_cast<unsigned>(std::strlen(narrow)) : 0;
  if (length == 0 || worker.output.AppendGrowing(narrow.Get(), length) != length)
  {
    LOG(this->logger, LOGGER_LEVEL_WARNING, METHOD_MESSAGE_FORMAT, this->instanceName, kWorkerName,
        L"keep-alive request cannot be made, skipped");
    return;
  }
  this->LogMessageText(LOGGER_LEVEL_VERBOSE, kWorkerName, L"%s: %s: RTSP request:\n%s", text);
  this->FlushOutput(worker);
}

// True when the response answers a keep-alive; it is then dealt with here and never reaches the
// caller's exchange.
bool CRtspCurlInstance::TakeKeepAliveAnswer(CRtspWorkerState &worker, const CRtspResponse *response, const unsigned char *data,
                                            unsigned length)
{
  CRtspKeepAlive::SentRequest sent;
  if (!worker.keepAlive.TakeAnswer(response->GetSequenceNumber(), sent))
    return false;
  const DWORD now = GetTickCount();
  this->LogReceivedText(LOGGER_LEVEL_VERBOSE, kWorkerName, L"%s: %s: RTSP response:\n%s", data, length);
  if (sent.reportedLate)
    LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: answer to keep-alive RTSP %s request (CSeq %u) came late, after %u ms", this->instanceName,
        kWorkerName, KeepAliveMethod(sent), sent.sequenceNumber, static_cast<unsigned>(now - sent.sentTicks));

  const auto *session = response->GetResponseHeaders()->GetResponseHeaderAs<CRtspSessionResponseHeader>(L"Session");
  if (session != nullptr)
    worker.keepAlive.SetSessionTimeout(session->GetTimeout());
  if (response->IsSuccess())
    return true;

  const wchar_t *reason = (response->GetStatusReason() != nullptr) ? response->GetStatusReason() : L"";
  LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: keep-alive RTSP %s response status code not success: %u (%s)", this->instanceName,
      kWorkerName, KeepAliveMethod(sent), response->GetStatusCode(), reason);
  if (sent.getParameter && !worker.keepAlive.IsUsingOptions() && worker.keepAlive.UseOptions(now))
    LOG(this->logger, LOGGER_LEVEL_WARNING, METHOD_MESSAGE_FORMAT, this->instanceName, kWorkerName,
        L"keep-alive goes on with RTSP OPTIONS");
  return true;
}
