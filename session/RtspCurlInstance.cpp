// The engine object itself (construction, settings, destruction) and the request exchange: the
// caller posts a request into the mailbox of the session response and polls until the worker has
// sent it and posted the outcome, then checks CSeq, session identifier and status.

#include "session/RtspCurlInstance.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "platform/Time.h"
#include "rtsp/RtspSessionResponseHeader.h"

#include <new>

CRtspCurlInstance::CRtspCurlInstance(CLogger *logger, HANDLE mutex) : CCurlInstance(logger, mutex)
{
  this->rtspDownloadRequest = dynamic_cast<CRtspDownloadRequest *>(this->downloadRequest);
  this->rtspDownloadResponse = dynamic_cast<CRtspDownloadResponse *>(this->downloadResponse);
}

CRtspCurlInstance::~CRtspCurlInstance()
{
  this->CRtspCurlInstance::StopReceivingData();
  FreeAndClear(this->sessionId);
  DeleteAndClear(this->keepAliveRequest);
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

int CRtspCurlInstance::SendAndReceive(CRtspRequest *request, const wchar_t *method, const wchar_t *functionName)
{
  if (request == nullptr || request->GetSequenceNumber() == UINT32_MAX)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: not specified request sequence number", this->instanceName, functionName);
    return RTSP_RESULT_SEQUENCE_ERROR;
  }
  // Only the worker ends an exchange: without one the wait below would never end.
  if (this->workerThread == nullptr || this->rtspDownloadResponse == nullptr)
  {
    this->ReportCurlError(LOGGER_LEVEL_ERROR, this->instanceName, functionName, L"no worker to carry the request",
                          static_cast<CURLcode>(RTSP_RESULT_SEND_ERROR));
    return RTSP_RESULT_SEND_ERROR;
  }

  {
    ScopedMutexLock lock(this->mutex);
    this->rtspDownloadResponse->ClearRtspRequestAndResponse();
    if (this->rtspDownloadResponse->SetRtspRequest(request) == nullptr)
      return RTSP_RESULT_OUT_OF_MEMORY;
    this->rtspDownloadResponse->SetResponseCode(UINT32_MAX);
    this->rtspDownloadResponse->SetResultCode(RTSP_RESULT_IN_PROGRESS);
  }

  int result = RTSP_RESULT_IN_PROGRESS;
  while (result == RTSP_RESULT_IN_PROGRESS)
  {
    Sleep(1);
    ScopedMutexLock lock(this->mutex);
    result = this->rtspDownloadResponse->GetResultCode();
  }

  if (result != RTSP_RESULT_OK)
  {
    CWideString message(AllocFormatted(L"error while sending RTSP %s", method));
    if (message != nullptr)
      this->ReportCurlError(LOGGER_LEVEL_ERROR, this->instanceName, functionName, message, static_cast<CURLcode>(result));
    unsigned responseCode = UINT32_MAX;
    {
      ScopedMutexLock lock(this->mutex);
      responseCode = this->rtspDownloadResponse->GetResponseCode();
    }
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: error while sending RTSP %s: 0x%08X", this->instanceName, functionName, method,
        responseCode);
    return result;
  }

  ScopedMutexLock lock(this->mutex);
  const CRtspResponse *response = this->rtspDownloadResponse->GetRtspResponse();
  if (response == nullptr || response->IsEmpty())
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: no response for RTSP %s request", this->instanceName, functionName, method);
    return RTSP_RESULT_RECEIVE_ERROR;
  }
  if (this->sessionId != nullptr)
  {
    if (response->GetSessionId() == nullptr || CompareStrings(this->sessionId, response->GetSessionId()) != 0)
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: no session ID or bad session ID for RTSP %s request", this->instanceName,
          functionName, method);
      return RTSP_RESULT_RECEIVE_ERROR;
    }
  }
  else if (response->GetSessionId() != nullptr)
  {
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
