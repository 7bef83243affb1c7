// The engine object itself (construction, settings, destruction), the request exchange and the
// other operations of the caller's thread: the caller posts a request into the mailbox of the
// session response and polls until the worker has sent it and posted the outcome, then checks
// CSeq, session identifier and status; the stop sends TEARDOWN and ends the worker.

#include "session/RtspCurlInstance.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "common/UrlReference.h"
#include "platform/Time.h"
#include "rtp/InterleavedPacket.h"
#include "rtsp/RtspAuthorizationRequestHeader.h"
#include "rtsp/RtspLocationResponseHeader.h"
#include "rtsp/RtspSessionResponseHeader.h"
#include "rtsp/RtspTeardownRequest.h"
#include "rtsp/RtspUserAgentRequestHeader.h"
#include "rtsp/RtspWwwAuthenticateResponseHeader.h"

#include <memory>
#include <new>

#include "VelmoraBuildInfo.h"

namespace
{
const wchar_t kStopName[] = L"StopReceivingData()";
constexpr unsigned kUnauthorized = 401;

// The plug-in's name and version, the User-Agent unless the configuration gives another.
wchar_t *DefaultUserAgent()
{
  CWideString version(NarrowToWide(VELMORA_VERSION));
  return (version == nullptr) ? nullptr : AllocFormatted(L"Velmora_Protocol_Rtsp/%s", version.Get());
}

bool IsRedirectStatus(unsigned status)
{
  return status == 301 || status == 302 || status == 303 || status == 307;
}

// Every challenge of every WWW-Authenticate header of the answer, in the order they came.
bool CollectChallenges(const CRtspResponse *response, CAuthenticationChallengeCollection &challenges)
{
  const CRtspResponseHeaderCollection *headers = response->GetResponseHeaders();
  for (unsigned i = 0; headers != nullptr && i < headers->Count(); i++)
  {
    const auto *header = dynamic_cast<const CRtspWwwAuthenticateResponseHeader *>(headers->ItemAt(i));
    if (header != nullptr && !challenges.AppendCopies(header->GetChallenges()))
      return false;
  }
  return true;
}
} // namespace

CRtspCurlInstance::CRtspCurlInstance(CLogger *logger, HANDLE mutex) : CCurlInstance(logger, mutex)
{
  this->rtspDownloadRequest = dynamic_cast<CRtspDownloadRequest *>(this->downloadRequest);
  this->rtspDownloadResponse = dynamic_cast<CRtspDownloadResponse *>(this->downloadResponse);
  this->userAgent = DefaultUserAgent();
}

CRtspCurlInstance::~CRtspCurlInstance()
{
  this->CRtspCurlInstance::StopReceivingData();
  FreeAndClear(this->sessionId);
  DeleteAndClear(this->keepAliveRequest);
  FreeAndClear(this->userAgent);
  FreeAndClear(this->controlUrl);
  FreeAndClear(this->originalUrl);
  FreeAndClear(this->redirectLocation);
  FreeAndClear(this->redirectAnswer);
}

CDownloadResponse *CRtspCurlInstance::CreateDownloadResponse()
{
  return new (std::nothrow) CRtspDownloadResponse();
}

CRtspDownloadResponse *CRtspCurlInstance::GetRtspDownloadResponse() const
{
  return this->rtspDownloadResponse;
}

unsigned CRtspCurlInstance::GetSameConnectionTcpPreference() const
{
  return this->sameConnectionTcpPreference;
}

unsigned CRtspCurlInstance::GetMulticastPreference() const
{
  return this->multicastPreference;
}

unsigned CRtspCurlInstance::GetUdpPreference() const
{
  return this->udpPreference;
}

unsigned CRtspCurlInstance::GetTcpPreference() const
{
  return this->tcpPreference;
}

unsigned CRtspCurlInstance::GetFirstClientPort() const
{
  return this->firstClientPort;
}

void CRtspCurlInstance::SetSameConnectionTcpPreference(unsigned preference)
{
  this->sameConnectionTcpPreference = preference;
}

void CRtspCurlInstance::SetMulticastPreference(unsigned preference)
{
  this->multicastPreference = preference;
}

void CRtspCurlInstance::SetUdpPreference(unsigned preference)
{
  this->udpPreference = preference;
}

void CRtspCurlInstance::SetTcpPreference(unsigned preference)
{
  this->tcpPreference = preference;
}

void CRtspCurlInstance::SetFirstClientPort(unsigned port)
{
  this->firstClientPort = port;
}

void CRtspCurlInstance::SetKeepAliveInterval(int milliseconds)
{
  this->keepAliveInterval = milliseconds;
}

int CRtspCurlInstance::GetKeepAliveInterval() const
{
  return this->keepAliveInterval;
}

void CRtspCurlInstance::SetTeardownTimeout(unsigned milliseconds)
{
  this->teardownTimeout = milliseconds;
}

unsigned CRtspCurlInstance::GetTeardownTimeout() const
{
  return this->teardownTimeout;
}

void CRtspCurlInstance::AbortStart()
{
  this->startAborted.store(true, std::memory_order_release);
}

void CRtspCurlInstance::SetUdpNoDataTimeout(int milliseconds)
{
  this->udpNoDataTimeout = milliseconds;
}

int CRtspCurlInstance::GetUdpNoDataTimeout() const
{
  return this->udpNoDataTimeout;
}

const wchar_t *CRtspCurlInstance::GetBaseUrl() const
{
  if (this->rtspDownloadResponse != nullptr)
  {
    if (this->rtspDownloadResponse->GetContentBase() != nullptr)
      return this->rtspDownloadResponse->GetContentBase();
    if (this->rtspDownloadResponse->GetContentLocation() != nullptr)
      return this->rtspDownloadResponse->GetContentLocation();
  }
  return (this->rtspDownloadRequest != nullptr) ? this->rtspDownloadRequest->GetUrl() : nullptr;
}

bool CRtspCurlInstance::SetUserAgent(const wchar_t *userAgent)
{
  CRtspUserAgentRequestHeader check;
  if (userAgent != nullptr && !check.SetUserAgent(userAgent))
    return false;
  wchar_t *copy = (userAgent == nullptr) ? DefaultUserAgent() : DuplicateString(userAgent);
  if (copy == nullptr)
    return false;
  FreeAndClear(this->userAgent);
  this->userAgent = copy;
  return true;
}

const wchar_t *CRtspCurlInstance::GetUserAgent() const
{
  return this->userAgent;
}

const wchar_t *CRtspCurlInstance::GetControlUrl() const
{
  if (this->controlUrl != nullptr)
    return this->controlUrl;
  return (this->rtspDownloadRequest != nullptr) ? this->rtspDownloadRequest->GetUrl() : nullptr;
}

RtspResultCode CRtspCurlInstance::SendAndReceive(CRtspRequest *request, const wchar_t *method, const wchar_t *functionName)
{
  return this->Exchange(request, method, functionName, false);
}

RtspResultCode CRtspCurlInstance::Exchange(CRtspRequest *request, const wchar_t *method, const wchar_t *functionName,
                                           bool followRedirects)
{
  if (request == nullptr || request->GetSequenceNumber() == UINT32_MAX)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: not specified request sequence number", this->instanceName, functionName);
    return RTSP_RESULT_SEQUENCE_ERROR;
  }
  // Only the worker ends an exchange: without one the wait would never end.
  if (this->workerThread == nullptr || this->rtspDownloadResponse == nullptr)
  {
    this->ReportResult(LOGGER_LEVEL_ERROR, functionName, L"no worker to carry the request", RTSP_RESULT_SEND_ERROR);
    return RTSP_RESULT_SEND_ERROR;
  }

  {
    ScopedMutexLock lock(this->mutex);
    this->authenticator.BeginRequest();
  }
  for (;;)
  {
    // A stopped start sends nothing more.
    if (this->startRunning && this->startAborted.load(std::memory_order_acquire))
    {
      LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: RTSP %s request not sent: the start was stopped", this->instanceName, functionName,
          method);
      return RTSP_RESULT_ABORTED;
    }
    {
      ScopedMutexLock lock(this->mutex);
      if (!this->AddClientHeaders(request))
        return RTSP_RESULT_OUT_OF_MEMORY;
    }
    RtspResultCode result = this->PostRequest(request);
    if (result != RTSP_RESULT_IN_PROGRESS)
      return result;
    result = this->WaitForOutcome(this->startRunning);
    if (result == RTSP_RESULT_ABORTED)
    {
      LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: RTSP %s request abandoned: the start was stopped", this->instanceName, functionName,
          method);
      return result;
    }
    // An exchange of the start without an answer in time: the server may never answer on this
    // connection, so the start tries nothing more on it, and the stop sends no TEARDOWN.
    if (result == RTSP_RESULT_TIMEOUT && this->startRunning)
      this->connectionGivenUp = true;
    if (result != RTSP_RESULT_OK)
    {
      this->ReportExchangeFailure(method, functionName, result);
      return result;
    }
    // The answer cannot be replaced while it is checked.
    ScopedMutexLock lock(this->mutex);
    const CRtspResponse *response = this->rtspDownloadResponse->GetRtspResponse();
    // Only an answer to this very request (its CSeq) asks for credentials or moves the stream.
    const bool answersRequest = response != nullptr && !response->IsEmpty() &&
                                response->GetSequenceNumber() == request->GetSequenceNumber();
    if (answersRequest && followRedirects && IsRedirectStatus(response->GetStatusCode()) &&
        this->TakeRedirect(request, response, method, functionName))
      return RTSP_RESULT_REDIRECTED;
    if (!answersRequest || response->GetStatusCode() != kUnauthorized)
      return this->CheckAnswer(request, response, method, functionName);
    result = this->AnswerChallenge(request, response, method, functionName);
    if (result != RTSP_RESULT_IN_PROGRESS)
      return result;
  }
}

bool CRtspCurlInstance::AddClientHeaders(CRtspRequest *request)
{
  CRtspRequestHeaderCollection *headers = request->GetRequestHeaders();
  if (headers == nullptr)
    return false;
  if (this->userAgent != nullptr && headers->IndexOfKey(L"User-Agent", &kMatchCase) == -1)
  {
    std::unique_ptr<CRtspUserAgentRequestHeader> header(new (std::nothrow) CRtspUserAgentRequestHeader());
    if (header == nullptr || !header->SetUserAgent(this->userAgent) || !headers->Add(header.get()))
      return false;
    header.release();
  }
  if (!this->authenticator.IsActive())
    return true;
  CWideString value(this->authenticator.GetAuthorization(request->GetMethod(), request->GetUri()));
  std::unique_ptr<CRtspAuthorizationRequestHeader> header(new (std::nothrow) CRtspAuthorizationRequestHeader());
  if (value == nullptr || header == nullptr || !header->SetAuthorization(value))
    return false;
  // Replaced, not added: the header written last goes first on the wire, as every new one does.
  if (!headers->Replace(L"Authorization", &kMatchCase, header.get()))
    return false;
  header.release();
  return true;
}

RtspResultCode CRtspCurlInstance::AnswerChallenge(CRtspRequest *request, const CRtspResponse *response, const wchar_t *method,
                                                  const wchar_t *functionName)
{
  CAuthenticationChallengeCollection challenges;
  if (!CollectChallenges(response, challenges))
    return RTSP_RESULT_OUT_OF_MEMORY;
  // A 401 without any challenge asks for nothing the client could send: its status is the cause.
  if (challenges.Count() == 0)
    return this->CheckAnswer(request, response, method, functionName);
  const int decision = this->authenticator.TakeChallenges(&challenges);
  const wchar_t *scheme = this->authenticator.GetSchemeName();
  const wchar_t *reason = (response->GetStatusReason() != nullptr) ? response->GetStatusReason() : L"";
  switch (decision)
  {
  case AUTHENTICATION_RETRY:
    LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: RTSP %s answered %u %s, sending it again with %s credentials", this->instanceName,
        functionName, method, response->GetStatusCode(), reason, scheme);
    request->SetSequenceNumber(this->sequenceNumber++);
    return RTSP_RESULT_IN_PROGRESS;
  case AUTHENTICATION_NO_CREDENTIALS:
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: server asks for credentials (%s): the URL has none, RTSP %s answered %u %s",
        this->instanceName, functionName, scheme, method, response->GetStatusCode(), reason);
    break;
  case AUTHENTICATION_FAILED:
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: authentication failed (%s): server answered %u %s to RTSP %s", this->instanceName,
        functionName, scheme, response->GetStatusCode(), reason, method);
    break;
  default:
  {
    CWideString schemes(challenges.GetSchemeList());
    LOG(this->logger, LOGGER_LEVEL_ERROR,
        L"%s: %s: server asks for an authentication scheme the client does not support (%s): RTSP %s answered %u %s",
        this->instanceName, functionName, (schemes == nullptr) ? L"none" : schemes.Get(), method, response->GetStatusCode(), reason);
    break;
  }
  }
  return RTSP_RESULT_RECEIVE_ERROR;
}

bool CRtspCurlInstance::TakeRedirect(const CRtspRequest *request, const CRtspResponse *response, const wchar_t *method,
                                     const wchar_t *functionName)
{
  const auto *location = response->GetResponseHeaders()->GetResponseHeaderAs<CRtspLocationResponseHeader>(L"Location");
  if (location == nullptr || location->GetUri() == nullptr || *location->GetUri() == L'\0')
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: RTSP %s answered %u, a redirect without Location", this->instanceName,
        functionName, method, response->GetStatusCode());
    return false;
  }
  FreeAndClear(this->redirectLocation);
  FreeAndClear(this->redirectAnswer);
  this->redirectLocation = ResolveUrlReference(request->GetUri(), location->GetUri());
  // The answer is named with every hop and with the failure that ends the redirects.
  const wchar_t *reason = (response->GetStatusReason() != nullptr) ? response->GetStatusReason() : L"";
  this->redirectAnswer = (*reason == L'\0') ? AllocFormatted(L"%u to %s", response->GetStatusCode(), method)
                                             : AllocFormatted(L"%u %s to %s", response->GetStatusCode(), reason, method);
  return this->redirectLocation != nullptr && this->redirectAnswer != nullptr;
}

// Puts a copy of the request into the mailbox for the worker; 27 when it cannot be copied.
RtspResultCode CRtspCurlInstance::PostRequest(const CRtspRequest *request)
{
  ScopedMutexLock lock(this->mutex);
  this->rtspDownloadResponse->ClearRtspRequestAndResponse();
  if (this->rtspDownloadResponse->SetRtspRequest(request) == nullptr)
    return RTSP_RESULT_OUT_OF_MEMORY;
  this->rtspDownloadResponse->SetResponseCode(UINT32_MAX);
  this->rtspDownloadResponse->SetResultCode(RTSP_RESULT_IN_PROGRESS);
  // The worker may be waiting for its sockets until its next deadline.
  this->workerWake.Signal();
  return RTSP_RESULT_IN_PROGRESS;
}

// Polls the mailbox once a millisecond until the worker posted the outcome. The mutex is not held
// while sleeping, so that the worker and the host's pulls get their turns. An abortable exchange
// ends at once when the start is stopped: the worker then drops its part of it.
RtspResultCode CRtspCurlInstance::WaitForOutcome(bool abortable)
{
  RtspResultCode result = RTSP_RESULT_IN_PROGRESS;
  while (result == RTSP_RESULT_IN_PROGRESS)
  {
    Sleep(1);
    ScopedMutexLock lock(this->mutex);
    result = this->rtspDownloadResponse->GetResultCode();
    if (result == RTSP_RESULT_IN_PROGRESS && abortable && this->startAborted.load(std::memory_order_acquire))
    {
      this->rtspDownloadResponse->SetResultCode(RTSP_RESULT_ABORTED);
      result = RTSP_RESULT_ABORTED;
    }
  }
  return result;
}

// The worker's outcome with libcurl's text, then the response code it stored (all bits set after
// a send or receive error or a time-out, the parse error of an answer that cannot be parsed).
void CRtspCurlInstance::ReportExchangeFailure(const wchar_t *method, const wchar_t *functionName, RtspResultCode result)
{
  CWideString message(AllocFormatted(L"error while sending RTSP %s", method));
  if (message != nullptr)
    this->ReportResult(LOGGER_LEVEL_ERROR, functionName, message, result);
  unsigned responseCode = UINT32_MAX;
  {
    ScopedMutexLock lock(this->mutex);
    responseCode = this->rtspDownloadResponse->GetResponseCode();
  }
  LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: error while sending RTSP %s: 0x%08X", this->instanceName, functionName, method,
      responseCode);
}

RtspResultCode CRtspCurlInstance::CheckAnswer(const CRtspRequest *request, const CRtspResponse *response, const wchar_t *method,
                                              const wchar_t *functionName)
{
  if (response == nullptr || response->IsEmpty())
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: no response for RTSP %s request", this->instanceName, functionName, method);
    return RTSP_RESULT_RECEIVE_ERROR;
  }
  if (this->sessionId != nullptr)
  {
    // A failure status names the fault better than the identifier such an answer may lack.
    if (response->IsSuccess() &&
        (response->GetSessionId() == nullptr || CompareStrings(this->sessionId, response->GetSessionId()) != 0))
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: no session ID or bad session ID for RTSP %s request", this->instanceName,
          functionName, method);
      return RTSP_RESULT_RECEIVE_ERROR;
    }
  }
  else if (response->GetSessionId() != nullptr)
  {
    // Stored even when a later check fails.
    this->sessionId = DuplicateString(response->GetSessionId());
    if (this->sessionId == nullptr)
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: cannot store session ID for RTSP %s request", this->instanceName, functionName,
          method);
      return RTSP_RESULT_OUT_OF_MEMORY;
    }
  }
  if (response->GetSequenceNumber() == UINT32_MAX)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: not specified response sequence number", this->instanceName, functionName);
    return RTSP_RESULT_SEQUENCE_ERROR;
  }
  if (request->GetSequenceNumber() != response->GetSequenceNumber())
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: request (%u) and response (%u) sequence numbers not equal", this->instanceName,
        functionName, request->GetSequenceNumber(), response->GetSequenceNumber());
    return RTSP_RESULT_SEQUENCE_ERROR;
  }
  if (!response->IsSuccess())
  {
    const wchar_t *reason = (response->GetStatusReason() != nullptr) ? response->GetStatusReason() : L"";
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: RTSP %s response status code not success: %u (%s)", this->instanceName,
        functionName, method, response->GetStatusCode(), reason);
    return RTSP_RESULT_RECEIVE_ERROR;
  }
  // The keep-alive interval follows the session timeout of the last answer that named the session.
  const auto *session = response->GetResponseHeaders()->GetResponseHeaderAs<CRtspSessionResponseHeader>(L"Session");
  if (session != nullptr)
    this->sessionTimeout = session->GetTimeout();
  return RTSP_RESULT_OK;
}

// The engine's results are libcurl's codes: libcurl's text names those libcurl gives, the engine's
// own (a refused answer, a CSeq fault, an exchange still running) get words of their own, as
// libcurl's ("Failed initialization", ...) would say something that did not happen. A stopped
// start is no failure and is not reported.
void CRtspCurlInstance::ReportResult(unsigned level, const wchar_t *functionName, const wchar_t *message, RtspResultCode result)
{
  if (result == RTSP_RESULT_ABORTED)
    return;
  const wchar_t *text = nullptr;
  if (result == RTSP_RESULT_REFUSED)
    text = L"the server's answer is not acceptable";
  else if (result == RTSP_RESULT_SEQUENCE_ERROR)
    text = L"CSeq missing or not the request's";
  else if (result == RTSP_RESULT_IN_PROGRESS)
    text = L"exchange still in progress";
  if (text == nullptr)
    this->ReportCurlError(level, this->instanceName, functionName, message, static_cast<CURLcode>(result));
  else
    LOG(this->logger, level, L"%s: %s: %s: %s", this->instanceName, functionName, (message == nullptr) ? L"error" : message, text);
}

void CRtspCurlInstance::LogMessageText(unsigned level, const wchar_t *functionName, const wchar_t *format, const wchar_t *text)
{
  if (this->logger == nullptr || !this->logger->IsEnabled(level))
    return;
  CWideString masked(MaskUrlPassword(text));
  this->logger->Log(level, format, this->instanceName, functionName, masked.Get());
}

// Received bytes as text: at most `length` of them, up to the first zero byte.
void CRtspCurlInstance::LogReceivedText(unsigned level, const wchar_t *functionName, const wchar_t *format, const unsigned char *data,
                                        unsigned length)
{
  if (this->logger == nullptr || !this->logger->IsEnabled(level))
    return;
  // A line never shows more than this: the rest is not even converted (a whole description
  // would cost many times its size on the way to a line that is cut anyway).
  if (length > LOGGER_MAXIMUM_LINE_SIZE)
    length = LOGGER_MAXIMUM_LINE_SIZE;
  CNarrowString narrow(CopyNarrowPrefix(reinterpret_cast<const char *>(data), length));
  CWideString wide(NarrowToWide(narrow));
  CWideString masked(MaskUrlPassword(wide));
  this->logger->Log(level, format, this->instanceName, functionName, masked.Get());
}

// ----- stop -----

bool CRtspCurlInstance::StopReceivingData()
{
  // TEARDOWN needs the worker to carry it; without a worker there is nobody to send it, and after
  // the connection ended nothing can.
  if ((this->rtspState == RTSP_STATE_SETUP || this->rtspState == RTSP_STATE_PLAY) && this->workerThread != nullptr)
  {
    this->StopKeepAlive();
    const wchar_t *withoutTeardown = this->connectionClosedByServer ? L"connection closed by the RTSP server, no TEARDOWN sent"
                                     : this->connectionLost         ? L"connection lost, no TEARDOWN sent"
                                     : this->connectionGivenUp      ? L"no answer in time, connection given up, no TEARDOWN sent"
                                                                    : nullptr;
    if (withoutTeardown != nullptr)
    {
      LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_MESSAGE_FORMAT, this->instanceName, kStopName, withoutTeardown);
      FreeAndClear(this->sessionId);
      return SUCCEEDED(this->DestroyCurlWorker());
    }
    std::unique_ptr<CRtspTeardownRequest> request(new (std::nothrow) CRtspTeardownRequest());
    const wchar_t *url = this->GetControlUrl();
    const RtspResultCode prepared = (request == nullptr) ? RTSP_RESULT_OUT_OF_MEMORY : this->PrepareRequest(request.get(), url, true);
    FreeAndClear(this->sessionId);
    if (prepared == RTSP_RESULT_OK)
    {
      // A stop is prompt: the answer is waited for a short while only.
      const unsigned receiveTimeout = this->GetReceiveDataTimeout();
      request->SetTimeout((this->teardownTimeout < receiveTimeout) ? this->teardownTimeout : receiveTimeout);
      this->SendAndReceive(request.get(), L"TEARDOWN", kStopName);
    }
  }
  return SUCCEEDED(this->DestroyCurlWorker());
}

// ----- interleaved frames from a buffer -----

size_t CRtspCurlInstance::CurlReceiveData(const unsigned char *buffer, size_t length)
{
  const wchar_t functionName[] = L"CurlReceiveData()";
  if (buffer == nullptr || length == 0)
    return 0;
  CInterleavedPacket frame;
  ScopedMutexLock lock(this->mutex);
  bool good = true;
  size_t offset = 0;
  while (offset < length)
  {
    const unsigned left = (length - offset > UINT32_MAX) ? UINT32_MAX : static_cast<unsigned>(length - offset);
    const HRESULT parsed = frame.Parse(buffer + offset, left);
    if (parsed == 0)
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, functionName, L"bad interleaved packet received");
    if (parsed <= 0)
    {
      good = false;
      break;
    }
    bool taken = false;
    CRtspTrackCollection *tracks = (this->rtspDownloadResponse != nullptr) ? this->rtspDownloadResponse->GetRtspTracks() : nullptr;
    for (unsigned i = 0; tracks != nullptr && i < tracks->Count(); i++)
    {
      CRtspTrack *track = tracks->ItemAt(i);
      const CRtspTransportResponseHeader *transport = track->GetTransportResponseHeader();
      if (transport == nullptr || frame.GetChannel() < transport->GetMinInterleavedChannel() ||
          frame.GetChannel() > transport->GetMaxInterleavedChannel())
        continue;
      // The connection's ports as read when it was opened (the worker owns the handle now).
      if (this->connectionInfoResult != RTSP_RESULT_OK)
      {
        this->ReportResult(LOGGER_LEVEL_ERROR, functionName, L"error while getting server and client port", this->connectionInfoResult);
        good = false;
        continue;
      }
      this->deliveredChannel = frame.GetChannel();
      const bool processed = this->ProcessReceivedPackets(track, this->connectionRemotePort, this->connectionLocalPort, frame.GetPackets());
      this->deliveredChannel = RTSP_CHANNEL_NONE;
      if (!processed)
      {
        LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, functionName, L"can't process RTP or RTCP packets");
        good = false;
        continue;
      }
      taken = true;
    }
    if (!taken)
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, functionName, L"can't process interleaved packet");
    offset += static_cast<size_t>(parsed);
  }
  return good ? length : 0;
}
