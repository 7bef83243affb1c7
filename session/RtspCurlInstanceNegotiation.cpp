// Session negotiation: from a URL to a playing session. Connect, OPTIONS, DESCRIBE, then the
// transport kinds in the order of their preferences with one SETUP per media description, then
// PLAY. Every request goes through SendAndReceive; this file checks what the answers say.

#include "session/RtspCurlInstance.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "rtsp/RtspContentBaseResponseHeader.h"
#include "rtsp/RtspContentLocationResponseHeader.h"
#include "rtsp/RtspContentTypeResponseHeader.h"
#include "rtsp/RtspDescribeRequest.h"
#include "rtsp/RtspMethodFlags.h"
#include "rtsp/RtspOptionsRequest.h"
#include "rtsp/RtspPlayRequest.h"
#include "rtsp/RtspPublicResponseHeader.h"
#include "rtsp/RtspSetupRequest.h"
#include "rtsp/RtspTransportFields.h"
#include "rtsp/RtspTransportResponseHeader.h"
#include "sdp/ControlAttribute.h"

#include <cstdio>
#include <memory>
#include <new>

namespace
{
const wchar_t kInitializeName[] = L"Initialize()";
const wchar_t kSdpMediaType[] = L"application/sdp";
// The methods a session needs, in the Public header's method flags.
constexpr unsigned kRequiredMethods = RTSP_METHOD_FLAG_DESCRIBE | RTSP_METHOD_FLAG_SETUP | RTSP_METHOD_FLAG_PLAY | RTSP_METHOD_FLAG_TEARDOWN;
// The Transport members each kind of SETUP asks for: RTP/AVP/TCP;interleaved=n-n+1,
// RTP/AVP;unicast;client_port=p-p+1 and RTP/AVP/TCP;unicast;client_port=p-p+1.
constexpr unsigned kSameConnectionTransportFlags = RTSP_TRANSPORT_FLAG_INTERLEAVED | RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP |
                                                   RTSP_TRANSPORT_FLAG_PROFILE_AVP | RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP;
constexpr unsigned kUdpTransportFlags = RTSP_TRANSPORT_FLAG_UNICAST | RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP |
                                        RTSP_TRANSPORT_FLAG_PROFILE_AVP | RTSP_TRANSPORT_FLAG_CLIENT_PORT;
constexpr unsigned kTcpTransportFlags = kUdpTransportFlags | RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP;
// The words servers and logs have seen from the first version on.
static_assert(kRequiredMethods == 0x521 && kSameConnectionTransportFlags == 0x3C && kUdpTransportFlags == 0x819 &&
              kTcpTransportFlags == 0x839);
constexpr unsigned kLastPort = 65535;

// The media type of a Content-Type value is what stands before any parameter, without the white
// space around it; media types compare ignoring case ("Application/SDP; charset=utf-8" is SDP).
bool IsSdpContentType(const wchar_t *value)
{
  if (value == nullptr)
    return false;
  const wchar_t *semicolon = wcschr(value, L';');
  const unsigned length = (semicolon != nullptr) ? static_cast<unsigned>(semicolon - value) : static_cast<unsigned>(wcslen(value));
  CWideString mediaTypeWithSpace(CopyRange(value, 0, length));
  CWideString mediaType(TrimCopy(mediaTypeWithSpace));
  return mediaType != nullptr && CompareStringsIgnoreCase(mediaType, kSdpMediaType) == 0;
}

void DeleteServers(CUdpServer *&dataServer, CUdpServer *&controlServer)
{
  DeleteAndClear(dataServer);
  DeleteAndClear(controlServer);
}
} // namespace

bool CRtspCurlInstance::Initialize(CDownloadRequest *downloadRequest)
{
  bool success = this->StartSession(downloadRequest);
  this->startRunning = true;
  if (success)
  {
    RtspResultCode result = this->startAborted ? RTSP_RESULT_ABORTED : this->OpenConnection();
    if (result == RTSP_RESULT_OK)
      result = this->SendOptions();
    else
      this->ReportResult(LOGGER_LEVEL_ERROR, kInitializeName, L"error while sending RTSP OPTIONS", result);
    if (result == RTSP_RESULT_OK)
      result = this->SendDescribe();
    // The bytes of the answers so far are read; media starts after them.
    this->ClearSessionData();
    if (result == RTSP_RESULT_OK && !this->describeOnly)
      result = this->NegotiateTransport();
    if (result == RTSP_RESULT_OK && !this->describeOnly)
      result = this->PrepareReception();
    if (result == RTSP_RESULT_OK && !this->describeOnly)
      result = this->SendPlay();
    success = (result == RTSP_RESULT_OK);
  }
  this->startRunning = false;
  if (!success)
  {
    this->state = CURL_STATE_CREATED;
    return false;
  }
  // The worker may already have seen the whole stream end (a short stream the server closed):
  // that end stays.
  unsigned created = CURL_STATE_CREATED;
  this->state.compare_exchange_strong(created, CURL_STATE_INITIALIZED);
  return true;
}

bool CRtspCurlInstance::StartSession(CDownloadRequest *downloadRequest)
{
  const bool initialized = this->CCurlInstance::Initialize(downloadRequest);
  // The base stopped any worker of an earlier run: the handle is the caller's until connected.
  this->connectionReady.store(false, std::memory_order_release);
  this->connectionInfoResult = RTSP_RESULT_OK;
  this->connectionRemotePort = 0;
  this->connectionLocalPort = 0;
  this->serverAddress.Clear();
  this->connectionSocket = INVALID_SOCKET;
  this->state = CURL_STATE_CREATED;
  this->sequenceNumber = 1;
  this->sessionTimeout = RTSP_KEEP_ALIVE_DEFAULT_SESSION_TIMEOUT;
  this->getParameterListed = false;
  this->keepAliveReady.store(false, std::memory_order_release);
  this->keepAliveStopped = false;
  DeleteAndClear(this->keepAliveRequest);
  this->connectionClosedByServer = false;
  this->connectionLost = false;
  this->connectionGivenUp = false;
  this->goodbyeReceived = false;
  this->rtspDownloadRequest = dynamic_cast<CRtspDownloadRequest *>(this->downloadRequest);
  this->rtspDownloadResponse = dynamic_cast<CRtspDownloadResponse *>(this->downloadResponse);

  if (!initialized || this->rtspDownloadRequest == nullptr || this->rtspDownloadResponse == nullptr)
    return false;
  if (this->firstClientPort == 0 || this->firstClientPort > kLastPort)
    return false;
  if (this->rtspDownloadResponse->GetRtspTracks() == nullptr || !this->ArePreferencesDistinct())
    return false;
  this->ClearTracksLocked();
  return this->StartReceivingData();
}

bool CRtspCurlInstance::ArePreferencesDistinct() const
{
  const unsigned values[] = {this->sameConnectionTcpPreference, this->multicastPreference, this->udpPreference, this->tcpPreference};
  for (unsigned i = 0; i < 4; i++)
    for (unsigned j = i + 1; j < 4; j++)
      if (values[i] == values[j])
        return false;
  return true;
}

RtspResultCode CRtspCurlInstance::OpenConnection()
{
  CURLcode code = curl_easy_setopt(this->curl, CURLOPT_CONNECT_ONLY, 1L);
  if (code == CURLE_OK)
    code = curl_easy_perform(this->curl);
  if (code != CURLE_OK)
    return code;

  // Everything the engine needs from the handle is read now, before the worker is let in.
  long remotePort = 0;
  long localPort = 0;
  code = curl_easy_getinfo(this->curl, CURLINFO_PRIMARY_PORT, &remotePort);
  if (code == CURLE_OK)
    code = curl_easy_getinfo(this->curl, CURLINFO_LOCAL_PORT, &localPort);
  this->connectionInfoResult = code;
  this->connectionRemotePort = static_cast<unsigned>(remotePort);
  this->connectionLocalPort = static_cast<unsigned>(localPort);

  char *primaryIp = nullptr;
  if (curl_easy_getinfo(this->curl, CURLINFO_PRIMARY_IP, &primaryIp) == CURLE_OK)
    this->serverAddress.SetFromText(primaryIp);
  // The CNAME of the receiver reports names this end of the connection.
  char *localIp = nullptr;
  if (curl_easy_getinfo(this->curl, CURLINFO_LOCAL_IP, &localIp) == CURLE_OK && localIp != nullptr)
    std::snprintf(this->canonicalName, sizeof(this->canonicalName), "velmora@%s", localIp);
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(this->curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
    this->connectionSocket = static_cast<SOCKET>(socket);

  this->connectionReady.store(true, std::memory_order_release);
  return CURLE_OK;
}

RtspResultCode CRtspCurlInstance::PrepareRequest(CRtspRequest *request, const wchar_t *uri, bool withSession)
{
  if (!request->SetUri(uri))
    return RTSP_RESULT_OUT_OF_MEMORY;
  request->SetTimeout(this->GetReceiveDataTimeout());
  request->SetSequenceNumber(this->sequenceNumber++);
  if (withSession && !request->SetSessionId(this->sessionId))
    return RTSP_RESULT_OUT_OF_MEMORY;
  return RTSP_RESULT_OK;
}

RtspResultCode CRtspCurlInstance::CloneLastResponse(CRtspResponse *&response)
{
  ScopedMutexLock lock(this->mutex);
  const CRtspResponse *last = this->rtspDownloadResponse->GetRtspResponse();
  response = (last != nullptr) ? last->Clone() : nullptr;
  return (response != nullptr) ? RTSP_RESULT_OK : RTSP_RESULT_OUT_OF_MEMORY;
}

RtspResultCode CRtspCurlInstance::ExchangeForUrl(std::unique_ptr<CRtspRequest> request, const wchar_t *method,
                                                 std::unique_ptr<CRtspResponse> &response)
{
  RtspResultCode result = (request != nullptr) ? this->PrepareRequest(request.get(), this->rtspDownloadRequest->GetUrl(), false)
                                    : RTSP_RESULT_OUT_OF_MEMORY;
  if (result == RTSP_RESULT_OK)
    result = this->SendAndReceive(request.get(), method, kInitializeName);
  CRtspResponse *clone = nullptr;
  if (result == RTSP_RESULT_OK)
    result = this->CloneLastResponse(clone);
  response.reset(clone);
  return result;
}

RtspResultCode CRtspCurlInstance::SendOptions()
{
  std::unique_ptr<CRtspResponse> response;
  RtspResultCode result = this->ExchangeForUrl(std::unique_ptr<CRtspRequest>(new (std::nothrow) CRtspOptionsRequest()), L"OPTIONS", response);
  if (result == RTSP_RESULT_OK)
  {
    const CRtspPublicResponseHeader *methods =
        response->GetResponseHeaders()->GetResponseHeaderAs<CRtspPublicResponseHeader>(L"Public");
    if (methods == nullptr)
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
          L"no PUBLIC RTSP OPTIONS response header");
      result = RTSP_RESULT_REFUSED;
    }
    else if (!methods->IsSetFlags(kRequiredMethods))
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
          L"not all required methods (DESCRIBE, SETUP, PLAY and TEARDOWN) defined in PUBLIC RTSP OPTIONS response header");
      result = RTSP_RESULT_REFUSED;
    }
    else
      this->getParameterListed = methods->IsDefinedGetParameterMethod();
  }
  if (result != RTSP_RESULT_OK)
    this->ReportResult(LOGGER_LEVEL_ERROR, kInitializeName, L"error while sending RTSP OPTIONS", result);
  else
    this->rtspState = RTSP_STATE_OPTIONS;
  return result;
}

RtspResultCode CRtspCurlInstance::SendDescribe()
{
  std::unique_ptr<CRtspResponse> response;
  RtspResultCode result = this->ExchangeForUrl(std::unique_ptr<CRtspRequest>(new (std::nothrow) CRtspDescribeRequest()), L"DESCRIBE", response);
  if (result == RTSP_RESULT_OK)
    result = this->CheckDescribeResponse(response.get());
  if (result != RTSP_RESULT_OK)
    this->ReportResult(LOGGER_LEVEL_ERROR, kInitializeName, L"error while sending RTSP DESCRIBE", result);
  else
    this->rtspState = RTSP_STATE_DESCRIBE;
  return result;
}

RtspResultCode CRtspCurlInstance::CheckDescribeResponse(const CRtspResponse *response)
{
  RtspResultCode result = RTSP_RESULT_OK;
  if (response->GetContentLength() == 0)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
        L"RTSP DESCRIBE response content length is zero");
    result = RTSP_RESULT_REFUSED;
  }
  const CRtspResponseHeaderCollection *headers = response->GetResponseHeaders();
  const CRtspContentTypeResponseHeader *contentType = headers->GetResponseHeaderAs<CRtspContentTypeResponseHeader>(L"Content-Type");
  if (contentType == nullptr)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
        L"RTSP DESCRIBE response content type not found");
    result = RTSP_RESULT_REFUSED;
  }
  else if (!IsSdpContentType(contentType->GetContentType()))
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: content type header '%s' not allowed, required: '%s'", this->instanceName,
        kInitializeName, contentType->GetContentType(), kSdpMediaType);
    result = RTSP_RESULT_REFUSED;
  }
  if (result != RTSP_RESULT_OK)
    return result;

  // The body is followed by a zero byte that is not part of it.
  CNarrowString body(CopyNarrowPrefix(reinterpret_cast<const char *>(response->GetContent()), response->GetContentLength()));
  CWideString text(NarrowToWide(body));
  if (text == nullptr)
    return RTSP_RESULT_OUT_OF_MEMORY;
  this->LogMessageText(LOGGER_LEVEL_VERBOSE, kInitializeName, L"%s: %s: RTSP DESCRIBE response: %s", text);
  if (!this->rtspDownloadResponse->SetSessionDescriptionText(text))
    return RTSP_RESULT_REFUSED;
  if (!this->rtspDownloadResponse->ParseSessionDescription())
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
        L"session description cannot be parsed");
    return RTSP_RESULT_REFUSED;
  }

  const auto *contentBase = headers->GetResponseHeaderAs<CRtspContentBaseResponseHeader>(L"Content-Base");
  if (contentBase != nullptr)
    this->rtspDownloadResponse->SetContentBase(contentBase->GetUri());
  const auto *contentLocation = headers->GetResponseHeaderAs<CRtspContentLocationResponseHeader>(L"Content-Location");
  if (contentLocation != nullptr)
    this->rtspDownloadResponse->SetContentLocation(contentLocation->GetUri());
  return RTSP_RESULT_OK;
}

void CRtspCurlInstance::ClearSessionData()
{
  ScopedMutexLock lock(this->mutex);
  if (this->rtspDownloadResponse == nullptr)
    return;
  CLinearBuffer *buffer = this->rtspDownloadResponse->GetReceivedData();
  if (buffer != nullptr)
    buffer->Consume(buffer->OccupiedSize());
}

// The worker reads the track collection under the mutex; every change of it takes the mutex too.
void CRtspCurlInstance::ClearTracksLocked()
{
  ScopedMutexLock lock(this->mutex);
  this->rtspDownloadResponse->GetRtspTracks()->Clear();
}

bool CRtspCurlInstance::AddTrackLocked(CRtspTrack *track)
{
  ScopedMutexLock lock(this->mutex);
  return this->rtspDownloadResponse->GetRtspTracks()->Add(track);
}

bool CRtspCurlInstance::IsStartGivenUp(RtspResultCode result) const
{
  return result == RTSP_RESULT_TIMEOUT || result == RTSP_RESULT_ABORTED || this->connectionLost.load(std::memory_order_relaxed) ||
         this->startAborted.load(std::memory_order_acquire);
}

// The media descriptions that get a track: the first RTSP_MAXIMUM_TRACKS.
unsigned CRtspCurlInstance::GetMediaToSetUp() const
{
  const unsigned count = this->rtspDownloadResponse->GetSessionDescription()->GetMediaDescriptions()->Count();
  return (count < RTSP_MAXIMUM_TRACKS) ? count : RTSP_MAXIMUM_TRACKS;
}

RtspResultCode CRtspCurlInstance::NegotiateTransport()
{
  const unsigned mediaCount = this->rtspDownloadResponse->GetSessionDescription()->GetMediaDescriptions()->Count();
  if (mediaCount > RTSP_MAXIMUM_TRACKS)
    LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: the session description has %u media descriptions, only the first %u are set up",
        this->instanceName, kInitializeName, mediaCount, RTSP_MAXIMUM_TRACKS);
  const unsigned values[] = {this->sameConnectionTcpPreference, this->multicastPreference, this->udpPreference, this->tcpPreference};
  unsigned current = values[0];
  for (const unsigned value : values)
    current = (value < current) ? value : current;

  for (;;)
  {
    RtspResultCode attemptResult = RTSP_RESULT_OK;
    bool succeeded = false;
    if (this->sameConnectionTcpPreference == current)
      succeeded = this->TrySameConnectionTransport(attemptResult);
    if (this->multicastPreference == current)
    {
      LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
          L"trying to negotiate multicast transport");
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
          L"multicast transport not implemented");
    }
    if (this->udpPreference == current)
      succeeded = this->TrySeparateTransport(true, attemptResult);
    else if (this->tcpPreference == current)
      succeeded = this->TrySeparateTransport(false, attemptResult);
    if (succeeded)
      return RTSP_RESULT_OK;

    // Tracks of a partly successful attempt go; what the server set up is not torn down.
    this->ClearTracksLocked();
    if (this->IsStartGivenUp(attemptResult))
    {
      if (attemptResult != RTSP_RESULT_ABORTED)
        LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
            L"no answer in time or connection lost: no further transport tried");
      return attemptResult;
    }
    bool found = false;
    unsigned next = 0;
    for (const unsigned value : values)
      if (value > current && (!found || value < next))
      {
        next = value;
        found = true;
      }
    if (!found)
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName, L"can't negotiate any transport");
      return RTSP_RESULT_REFUSED;
    }
    current = next;
  }
}

bool CRtspCurlInstance::TrySameConnectionTransport(RtspResultCode &result)
{
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
      L"trying to negotiate TCP transport on same connection");
  const CMediaDescriptionCollection *media = this->rtspDownloadResponse->GetSessionDescription()->GetMediaDescriptions();
  result = (media->Count() == 0) ? RTSP_RESULT_REFUSED : RTSP_RESULT_OK;
  unsigned channel = 0;
  for (unsigned k = 0; result == RTSP_RESULT_OK && k < this->GetMediaToSetUp(); k++, channel += 2)
    result = this->SetupSameConnectionTrack(media->ItemAt(k), channel);
  return result == RTSP_RESULT_OK && this->rtspDownloadResponse->GetRtspTracks()->Count() > 0;
}

bool CRtspCurlInstance::TrySeparateTransport(bool udp, RtspResultCode &result)
{
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
      udp ? L"trying to negotiate udp transport" : L"trying to negotiate tcp transport");
  const CMediaDescriptionCollection *media = this->rtspDownloadResponse->GetSessionDescription()->GetMediaDescriptions();
  result = (media->Count() == 0) ? RTSP_RESULT_REFUSED : RTSP_RESULT_OK;
  unsigned clientPort = this->firstClientPort;
  for (unsigned k = 0; result == RTSP_RESULT_OK && k < this->GetMediaToSetUp(); k++)
    result = this->SetupSeparateTrack(media->ItemAt(k), udp, clientPort);
  return result == RTSP_RESULT_OK && this->rtspDownloadResponse->GetRtspTracks()->Count() > 0;
}

RtspResultCode CRtspCurlInstance::ResolveTrackUrl(CMediaDescription *media, wchar_t *&trackUrl) const
{
  trackUrl = nullptr;
  const CControlAttribute *control = nullptr;
  const CAttributeCollection *attributes = media->GetAttributes();
  for (unsigned i = 0; control == nullptr && i < attributes->Count(); i++)
    if (attributes->ItemAt(i)->IsTag(L"a_control"))
      control = dynamic_cast<const CControlAttribute *>(attributes->ItemAt(i));
  if (control == nullptr)
    return RTSP_RESULT_REFUSED;

  const wchar_t *candidate = control->IsAsterisk() ? this->GetBaseUrl() : control->GetControlUrl();
  trackUrl = IsCompleteUrl(candidate) ? DuplicateString(candidate) : CombineUrl(this->GetBaseUrl(), control->GetControlUrl());
  return (trackUrl != nullptr) ? RTSP_RESULT_OK : RTSP_RESULT_OUT_OF_MEMORY;
}

RtspResultCode CRtspCurlInstance::SendSetup(const wchar_t *trackUrl, bool withSession,
                                            const std::function<bool(CRtspTransportRequestHeader &)> &fill, const wchar_t *failureMessage,
                                            std::unique_ptr<CRtspResponse> &response, CRtspTransportResponseHeader *&transport)
{
  transport = nullptr;
  {
    std::unique_ptr<CRtspSetupRequest> request(new (std::nothrow) CRtspSetupRequest());
    CRtspTransportRequestHeader *wanted = (request != nullptr) ? request->GetTransportRequestHeader() : nullptr;
    RtspResultCode result = (wanted != nullptr) ? this->PrepareRequest(request.get(), trackUrl, withSession) : RTSP_RESULT_OUT_OF_MEMORY;
    if (result == RTSP_RESULT_OK)
      result = fill(*wanted) ? this->SendAndReceive(request.get(), L"SETUP", kInitializeName) : RTSP_RESULT_OUT_OF_MEMORY;
    if (result != RTSP_RESULT_OK)
    {
      this->ReportResult(LOGGER_LEVEL_ERROR, kInitializeName, failureMessage, result);
      return result;
    }
  }

  CRtspResponse *clone = nullptr;
  const RtspResultCode result = this->CloneLastResponse(clone);
  response.reset(clone);
  if (result != RTSP_RESULT_OK)
    return result;
  transport = response->GetResponseHeaders()->GetResponseHeaderAs<CRtspTransportResponseHeader>(L"Transport");
  if (transport == nullptr)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: no transport header in response", this->instanceName, kInitializeName);
    return RTSP_RESULT_REFUSED;
  }
  return RTSP_RESULT_OK;
}

// Both ends of an interleaved track are the RTSP connection's.
RtspResultCode CRtspCurlInstance::SetConnectionPorts(CRtspTrack *track) const
{
  if (this->connectionInfoResult != RTSP_RESULT_OK)
    return this->connectionInfoResult;
  track->SetServerDataPort(this->connectionRemotePort);
  track->SetServerControlPort(this->connectionRemotePort);
  track->SetClientDataPort(this->connectionLocalPort);
  track->SetClientControlPort(this->connectionLocalPort);
  return RTSP_RESULT_OK;
}

RtspResultCode CRtspCurlInstance::SetupSameConnectionTrack(CMediaDescription *media, unsigned channel)
{
  wchar_t *resolved = nullptr;
  RtspResultCode result = this->ResolveTrackUrl(media, resolved);
  const CWideString trackUrl(resolved);
  if (result != RTSP_RESULT_OK)
    return result;

  std::unique_ptr<CRtspResponse> response;
  CRtspTransportResponseHeader *transport = nullptr;
  result = this->SendSetup(
      trackUrl, true,
      [channel](CRtspTransportRequestHeader &wanted) {
        const bool filled = wanted.SetTransportProtocol(L"RTP") && wanted.SetProfile(L"AVP") && wanted.SetLowerTransport(L"TCP");
        wanted.SetMinInterleavedChannel(channel);
        wanted.SetMaxInterleavedChannel(channel + 1);
        wanted.SetFlags(kSameConnectionTransportFlags);
        return filled;
      },
      L"error while sending same connection TCP RTSP SETUP", response, transport);
  if (result != RTSP_RESULT_OK)
    return result;
  const wchar_t *problem = nullptr;
  if (!transport->IsLowerTransportTcp())
    problem = L"no TCP transport header";
  else if (!transport->IsInterleaved())
    problem = L"same connection transport not supported by server";
  else if (transport->IsClientPort() || transport->IsServerPort())
    problem = L"bad or not implemented transport";
  if (problem != nullptr)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName, problem);
    return RTSP_RESULT_REFUSED;
  }

  std::unique_ptr<CRtspTrack> track(new (std::nothrow) CRtspTrack());
  if (track == nullptr || !track->SetTrackUrl(trackUrl) || !track->SetTransportResponseHeader(transport))
    return RTSP_RESULT_OUT_OF_MEMORY;
  result = this->SetConnectionPorts(track.get());
  if (result != RTSP_RESULT_OK)
    return result;
  if (!this->AddTrackLocked(track.get()))
    return RTSP_RESULT_OUT_OF_MEMORY;
  track.release();
  return RTSP_RESULT_OK;
}

// What the system granted of the receive buffer the sockets asked for: less than asked means
// bursts may be dropped at high rates (on Linux the limit is net.core.rmem_max).
void CRtspCurlInstance::LogReceiveBuffer(CUdpServer *server, unsigned clientPort)
{
  CSocketContextCollection *contexts = server->GetServers();
  CSocketContext *context = (contexts != nullptr && contexts->Count() > 0) ? contexts->ItemAt(0) : nullptr;
  unsigned granted = 0;
  if (context == nullptr || FAILED(context->GetReceiveBufferSize(&granted)))
    return;
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: UDP receive buffer on client port %u: asked for %u bytes, the system granted %u bytes",
      this->instanceName, kInitializeName, clientPort, SOCKET_CONTEXT_WANTED_RECEIVE_BUFFER_SIZE, granted);
}

RtspResultCode CRtspCurlInstance::OpenUdpPortPair(unsigned &clientPort, CUdpServer *&dataServer, CUdpServer *&controlServer)
{
  RtspResultCode result = RTSP_RESULT_REFUSED;
  for (; clientPort < kLastPort; clientPort++)
  {
    dataServer = new (std::nothrow) CUdpServer();
    controlServer = new (std::nothrow) CUdpServer();
    if (dataServer == nullptr || controlServer == nullptr)
      result = RTSP_RESULT_OUT_OF_MEMORY;
    else if (SUCCEEDED(dataServer->Initialize(ADDRESS_FAMILY_UNSPECIFIED, clientPort)) &&
             SUCCEEDED(controlServer->Initialize(ADDRESS_FAMILY_UNSPECIFIED, clientPort + 1)) &&
             SUCCEEDED(dataServer->StartListening()) && SUCCEEDED(controlServer->StartListening()))
    {
      this->LogReceiveBuffer(dataServer, clientPort);
      return RTSP_RESULT_OK;
    }
    else
      result = RTSP_RESULT_REFUSED;
    DeleteServers(dataServer, controlServer);
  }
  return result;
}

RtspResultCode CRtspCurlInstance::SetupSeparateTrack(CMediaDescription *media, bool udp, unsigned &clientPort)
{
  const wchar_t *failureMessage = udp ? L"error while sending UDP RTSP SETUP" : L"error while sending TCP RTSP SETUP";
  wchar_t *resolved = nullptr;
  RtspResultCode result = this->ResolveTrackUrl(media, resolved);
  const CWideString trackUrl(resolved);
  if (result != RTSP_RESULT_OK)
    return result;

  CUdpServer *dataServer = nullptr;
  CUdpServer *controlServer = nullptr;
  if (udp)
    result = this->OpenUdpPortPair(clientPort, dataServer, controlServer);
  std::unique_ptr<CUdpServer> dataOwner(dataServer);
  std::unique_ptr<CUdpServer> controlOwner(controlServer);
  if (result != RTSP_RESULT_OK)
  {
    this->ReportResult(LOGGER_LEVEL_ERROR, kInitializeName, failureMessage, result);
    return result;
  }

  std::unique_ptr<CRtspResponse> response;
  CRtspTransportResponseHeader *transport = nullptr;
  const unsigned port = clientPort;
  result = this->SendSetup(
      trackUrl, false,
      [udp, port](CRtspTransportRequestHeader &wanted) {
        const bool filled = wanted.SetTransportProtocol(L"RTP") && wanted.SetProfile(L"AVP") && (udp || wanted.SetLowerTransport(L"TCP"));
        wanted.SetMinClientPort(port);
        wanted.SetMaxClientPort(port + 1);
        wanted.SetFlags(udp ? kUdpTransportFlags : kTcpTransportFlags);
        return filled;
      },
      failureMessage, response, transport);
  if (result != RTSP_RESULT_OK)
    return result;
  // An answer without lower transport counts as UDP.
  const wchar_t *problem = nullptr;
  if (udp && !transport->IsLowerTransportUdp() && transport->GetLowerTransport() != nullptr)
    problem = L"no UDP transport header";
  else if (!udp && !transport->IsLowerTransportTcp())
    problem = L"no TCP transport header";
  if (problem != nullptr)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName, problem);
    return RTSP_RESULT_REFUSED;
  }

  std::unique_ptr<CRtspTrack> track(new (std::nothrow) CRtspTrack());
  if (track == nullptr || !track->SetTrackUrl(trackUrl) || !track->SetTransportResponseHeader(transport))
    return RTSP_RESULT_OUT_OF_MEMORY;
  const bool ports = transport->IsClientPort() && transport->IsServerPort();
  if (!transport->IsInterleaved() && ports)
  {
    if (transport->GetMinClientPort() != clientPort || transport->GetMaxClientPort() != clientPort + 1)
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName, L"client ports not same as requested");
      return RTSP_RESULT_REFUSED;
    }
    track->SetClientDataPort(transport->GetMinClientPort());
    track->SetClientControlPort(transport->GetMaxClientPort());
    track->SetServerDataPort(transport->GetMinServerPort());
    track->SetServerControlPort(transport->GetMaxServerPort());
    track->SetDataServer(dataOwner.release());
    track->SetControlServer(controlOwner.release());
  }
  else if (transport->IsInterleaved() && !transport->IsClientPort() && !transport->IsServerPort())
  {
    result = this->SetConnectionPorts(track.get());
    if (result != RTSP_RESULT_OK)
      return result;
  }
  else
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName, L"bad or not implemented transport");
    return RTSP_RESULT_REFUSED;
  }
  if (!this->AddTrackLocked(track.get()))
    return RTSP_RESULT_OUT_OF_MEMORY;
  track.release();
  clientPort += 2;
  return RTSP_RESULT_OK;
}

RtspResultCode CRtspCurlInstance::SendPlay()
{
  this->rtspState = RTSP_STATE_SETUP;
  if (this->rtspDownloadResponse->GetRtspTracks()->Count() == 0)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName, L"no RTSP track to play");
    return RTSP_RESULT_REFUSED;
  }
  std::unique_ptr<CRtspPlayRequest> request(new (std::nothrow) CRtspPlayRequest());
  RtspResultCode result = (request != nullptr) ? this->PrepareRequest(request.get(), this->rtspDownloadRequest->GetUrl(), true)
                                               : RTSP_RESULT_OUT_OF_MEMORY;
  if (result == RTSP_RESULT_OK && !request->SetStartTime(0))
    result = RTSP_RESULT_REFUSED;
  if (result == RTSP_RESULT_OK)
    result = this->SendAndReceive(request.get(), L"PLAY", kInitializeName);
  if (result != RTSP_RESULT_OK)
    this->ReportResult(LOGGER_LEVEL_ERROR, kInitializeName, L"error while sending RTSP PLAY", result);
  else
  {
    this->rtspState = RTSP_STATE_PLAY;
    this->StartKeepAlive();
  }
  return result;
}
