// Session negotiation: from a URL to a playing session. Connect, OPTIONS, DESCRIBE, then the
// transport kinds in the order of their preferences with one SETUP per media description, then
// PLAY. Every request goes through SendAndReceive; this file checks what the answers say.

#include "session/RtspCurlInstance.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "common/UrlReference.h"
#include "platform/Time.h"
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
#include "depacketizer/DepacketizerFactory.h"
#include "depacketizer/DepacketizerFormat.h"
#include "sdp/ControlAttribute.h"
#include "sdp/MediaFormat.h"
#include "session/TransportStreamFormat.h"

#include <cstdio>
#include <climits>
#include <memory>
#include <new>

namespace
{
// The helpers below log under this name too, so a message from any step of the negotiation reads
// as coming from Initialize().
const wchar_t kInitializeName[] = L"Initialize()";
const wchar_t kSdpMediaType[] = L"application/sdp";
// The methods a session needs, in the Public header's method flags.
constexpr unsigned kRequiredMethods = RTSP_METHOD_FLAG_DESCRIBE | RTSP_METHOD_FLAG_SETUP | RTSP_METHOD_FLAG_PLAY | RTSP_METHOD_FLAG_TEARDOWN;
// The Transport members each kind of SETUP asks for: RTP/AVP/TCP;interleaved=n-n+1,
// RTP/AVP;unicast;client_port=p-p+1 and RTP/AVP/TCP;unicast;client_port=p-p+1.
constexpr unsigned kSameConnectionTransportFlags = RTSP_TRANSPORT_FLAG_INTERLEAVED | RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP |
                                                   RTSP_TRANSPORT_FLAG_PROFILE_AVP | RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP;
// No lower transport flag here, because the UDP SETUP leaves that member out of the Transport
// header. The TCP words add it: 0x819 with the bit 0x20 gives 0x839.
constexpr unsigned kUdpTransportFlags = RTSP_TRANSPORT_FLAG_UNICAST | RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP |
                                        RTSP_TRANSPORT_FLAG_PROFILE_AVP | RTSP_TRANSPORT_FLAG_CLIENT_PORT;
constexpr unsigned kTcpTransportFlags = kUdpTransportFlags | RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP;
// The words servers and logs have seen from the first version on.
static_assert(kRequiredMethods == 0x521 && kSameConnectionTransportFlags == 0x3C && kUdpTransportFlags == 0x819 &&
              kTcpTransportFlags == 0x839);
// Upper bound for firstClientPort, which StartSession checks before any port is opened.
constexpr unsigned kLastPort = 65535;

// The media type of a Content-Type value is what stands before any parameter, without the white
// space around it; media types compare ignoring case ("Application/SDP; charset=utf-8" is SDP).
bool IsSdpContentType(const wchar_t *value)
{
  // A header without a value counts as not SDP, so CheckDescribeResponse refuses the answer.
  if (value == nullptr)
    return false;
  // For "application/sdp; charset=utf-8" the semicolon is at index 15, so 15 characters are
  // compared. Without a semicolon the whole value is the media type.
  const wchar_t *semicolon = wcschr(value, L';');
  const unsigned length = (semicolon != nullptr) ? static_cast<unsigned>(semicolon - value) : static_cast<unsigned>(wcslen(value));
  CWideString mediaTypeWithSpace(CopyRange(value, 0, length));
  CWideString mediaType(TrimCopy(mediaTypeWithSpace));
  // A null mediaType, as after a failed copy, also gives false.
  return mediaType != nullptr && CompareStringsIgnoreCase(mediaType, kSdpMediaType) == 0;
}

} // namespace

// Runs the whole negotiation on a clone, so that stripping the user-info and following redirects
// leave the caller's request as it was. Two outcomes are tracked: DescribeSession returns false
// when a session could not even be started, while protocol and network failures come back in
// result. Both must be good for the instance to become initialized.
bool CRtspCurlInstance::Initialize(CDownloadRequest *downloadRequest)
{
  // The credentials come from the URL's user-info; no request line carries them (servers log
  // request lines), so the session goes on with the URL without them.
  std::unique_ptr<CDownloadRequest> request((downloadRequest != nullptr) ? downloadRequest->Clone() : nullptr);
  CCredentials credentials;
  // The credentials must be taken before the URL is rewritten below, since the rewritten URL no
  // longer holds them. The chain stops at the first failure, so a null request is never
  // dereferenced.
  bool success = request != nullptr && credentials.SetFromUrl(request->GetUrl()) && this->authenticator.SetCredentials(&credentials);
  if (success)
  {
    FreeAndClear(this->originalUrl);
    // Kept for the life of the negotiation: FollowRedirect compares the target's host and port
    // with this URL to decide whether the credentials may go along.
    this->originalUrl = RemoveUrlUserInfo(request->GetUrl());
    success = this->originalUrl != nullptr && request->SetUrl(this->originalUrl);
  }
  RtspResultCode result = RTSP_RESULT_OK;
  // Set for the span of the negotiation and cleared again below, whether it succeeds or fails.
  this->startRunning = true;
  // Reset once per Initialize and not in StartSession, because NegotiateWithoutUdp sets it and
  // then runs StartSession again.
  this->udpExcluded = false;
  success = success && this->DescribeSession(request, result);
  if (success)
  {
    // The bytes of the answers so far are read; media starts after them.
    this->ClearSessionData();
    // With describeOnly the start ends after DESCRIBE: no SETUP, no reception and no PLAY.
    if (result == RTSP_RESULT_OK && !this->describeOnly)
      result = this->NegotiateTransport();
    if (result == RTSP_RESULT_OK && !this->describeOnly)
      result = this->PrepareReception();
    if (result == RTSP_RESULT_OK && !this->describeOnly)
      result = this->SendPlay();
    // Silence can be judged only once PLAY has been answered. A describe-only start has no tracks,
    // so IsUdpSilent returns false at once. The second negotiation is not checked for silence
    // again, so there is at most one restart.
    if (result == RTSP_RESULT_OK && this->IsUdpSilent())
      result = this->NegotiateWithoutUdp(request);
    // From here success follows result alone. That also covers a redirect that was not followed,
    // which leaves RTSP_RESULT_REDIRECTED in result.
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
  // The exchange happens only while the state is still CURL_STATE_CREATED. With any other value it
  // changes nothing, and the start still counts as successful.
  this->state.compare_exchange_strong(created, CURL_STATE_INITIALIZED);
  return true;
}

// Goes through one server per turn of the loop: start a session, connect, OPTIONS, DESCRIBE, and
// again at the new location when an answer redirects. False means that StartSession failed, and
// then result says nothing about it. True means that the dialogue ended and result holds how.
bool CRtspCurlInstance::DescribeSession(std::unique_ptr<CDownloadRequest> &request, RtspResultCode &result)
{
  // The URLs connected to so far, the first one included. It serves both the loop check and the
  // hop count in FollowRedirect.
  std::vector<std::wstring> visited;
  for (;;)
  {
    // Runs anew for each hop, so that sequence number, tracks, ports and connection data of the
    // server before do not reach the next one.
    if (!this->StartSession(request.get()))
      return false;
    visited.emplace_back(request->GetUrl());
    // A stop requested before this point saves the connection attempt, which may block for a long
    // time.
    result = this->startAborted ? RTSP_RESULT_ABORTED : this->OpenConnection();
    if (result == RTSP_RESULT_OK)
      result = this->SendOptions();
    else
      this->ReportResult(LOGGER_LEVEL_ERROR, kInitializeName, L"error while sending RTSP OPTIONS", result);
    if (result == RTSP_RESULT_OK)
      result = this->SendDescribe();
    if (result != RTSP_RESULT_REDIRECTED)
      return true;
    // When the redirect is refused, result stays RTSP_RESULT_REDIRECTED and Initialize fails on
    // it.
    if (!this->FollowRedirect(request, visited))
      return true;
  }
}

// Checks the target, settles which credentials go there and closes the old connection. On true the
// request holds the new URL and the caller starts over with it. On false the negotiation ends,
// although the request's URL may already have been replaced.
bool CRtspCurlInstance::FollowRedirect(std::unique_ptr<CDownloadRequest> &request, std::vector<std::wstring> &visited)
{
  // Two forms of the target are needed: this one, with the password masked, goes into the log, and
  // location, without user-info, is the one requested and compared.
  CWideString masked(MaskUrlPassword(this->redirectLocation));
  const wchar_t *shown = (masked != nullptr) ? masked.Get() : L"";
  const wchar_t *answer = (this->redirectAnswer != nullptr) ? this->redirectAnswer : L"";
  CWideString location(RemoveUrlUserInfo(this->redirectLocation));
  if (location == nullptr || !request->SetUrl(location))
    return false;
  // The comparison is by exact text, and the visited URLs have no user-info either. Going from A
  // to B and back to A is caught at the second A. A loop whose URLs differ each time is ended by
  // the limit below.
  for (const std::wstring &url : visited)
    if (url == location.Get())
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: redirect loop: Location '%s' was visited before (%s)", this->instanceName,
          kInitializeName, shown, answer);
      return false;
    }
  // visited counts the first URL too, so its size is the number of the hop about to be made. With
  // a limit of 5, say, five hops pass with sizes 1 to 5, and the sixth finds size 6 and is
  // refused.
  if (visited.size() > RTSP_MAXIMUM_REDIRECTS)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: too many redirects (more than %u), last Location '%s' (%s)", this->instanceName,
        kInitializeName, RTSP_MAXIMUM_REDIRECTS, shown, answer);
    return false;
  }
  // Credentials go only where the user sent them: the host and port of the URL given (or those of
  // the Location itself, when it carries its own).
  CCredentials credentials;
  // Turns false when the credentials could not be changed as needed. The redirect is then given up
  // rather than followed with the wrong ones.
  bool kept = true;
  if (HasUrlUserInfo(this->redirectLocation))
    kept = credentials.SetFromUrl(this->redirectLocation) && this->authenticator.SetCredentials(&credentials);
  else if (!IsSameHostAndPort(location, this->originalUrl))
    kept = this->authenticator.SetCredentials(nullptr);
  else
    this->authenticator.ClearChallenge();
  if (!kept)
    return false;
  LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: %s: redirected to '%s' (hop %u of at most %u)%s", this->instanceName, kInitializeName,
      answer, shown, static_cast<unsigned>(visited.size()), RTSP_MAXIMUM_REDIRECTS,
      this->authenticator.HasCredentials() ? L"" : L", without credentials");
  // The old connection goes before the caller loops, since StartSession prepares a new handle for
  // the next server.
  this->CloseConnection();
  return true;
}

// Takes down what belongs to one connection: worker, handle, session id, protocol state and
// authentication challenge. Credentials stay, so that the next connection can answer a new
// challenge. It can be called when no connection is open.
void CRtspCurlInstance::CloseConnection()
{
  // The worker uses the curl handle, so it has to be gone before the handle is cleaned up.
  this->DestroyCurlWorker();
  if (this->curl != nullptr)
  {
    curl_easy_cleanup(this->curl);
    // Cleared so that a second call does not clean up the same handle twice.
    this->curl = nullptr;
  }
  // A session id means something only to the server that gave it. Left in place, it would be named
  // in the first SETUP on the next connection.
  FreeAndClear(this->sessionId);
  this->rtspState = RTSP_STATE_NONE;
  // A new connection starts without Authorization: a server may tie its nonces to a connection.
  this->authenticator.ClearChallenge();
}

// A higher preference value is tried later. With UDP at 1, same connection at 0 and TCP at 2 the
// answer is true because of TCP. With UDP at 2 and the other two at 0 and 1 it is false.
bool CRtspCurlInstance::HasTransportAfterUdp() const
{
  return this->sameConnectionTcpPreference > this->udpPreference || this->tcpPreference > this->udpPreference;
}

// Waits after PLAY until something arrives, and returns true only if the bound passes while there
// are UDP tracks and none of them has received anything. One packet on one UDP track is enough for
// false, so a working path costs hardly any delay.
bool CRtspCurlInstance::IsUdpSilent()
{
  // With nothing after UDP in the preference order a new negotiation would only end where it is.
  if (this->udpExcluded || this->udpNoDataTimeout <= 0 || !this->HasTransportAfterUdp())
    return false;
  const unsigned receiveTimeout = this->GetReceiveDataTimeout();
  // The wait is the shorter of the two time-outs, so that it does not outlast the host's own
  // limit. With 3000 ms here and a receive time-out of 2000 ms the bound is 2000 ms. A receive
  // time-out of 0 or one not set does not shorten it.
  unsigned bound = static_cast<unsigned>(this->udpNoDataTimeout);
  if (receiveTimeout != 0 && receiveTimeout != CURL_RECEIVE_DATA_TIMEOUT_NOT_SET && receiveTimeout < bound)
    bound = receiveTimeout;
  const DWORD start = GetTickCount();
  for (;;)
  {
    {
      // Held for one look at the tracks only. The inner block ends before the sleep, because the
      // worker needs the same mutex to store what it receives.
      ScopedMutexLock lock(this->mutex);
      const CRtspTrackCollection *tracks = this->rtspDownloadResponse->GetRtspTracks();
      bool udp = false;
      for (unsigned i = 0; i < tracks->Count(); i++)
      {
        const CRtspTrack *track = tracks->ItemAt(i);
        // Only tracks that SetupSeparateTrack gave a UDP server count. Interleaved and TCP tracks
        // have none.
        if (track->GetDataServer() == nullptr)
          continue;
        udp = true;
        // RTP packets count, not bytes for the host: a muxed session holds its first units for a
        // while, and a track that is set up but not delivered has no bytes of its own.
        const CDownloadResponse *received = track->GetDownloadResponse();
        if (track->GetPacketCount() > 0 ||
            (received != nullptr && received->GetReceivedData() != nullptr && received->GetReceivedData()->OccupiedSize() > 0))
          return false;
      }
      // Nothing to wait for on interleaved or TCP tracks, nor once the stream is over.
      if (!udp || this->connectionClosedByServer || this->goodbyeReceived)
        return false;
    }
    // A stopped start does not wait for the bound.
    if (this->startAborted.load(std::memory_order_acquire))
      return false;
    // The unsigned difference stays right when the tick counter wraps: a start at 0xFFFFFFF0 and a
    // reading of 0x10 give 0x20, that is 32 ms.
    if (static_cast<DWORD>(GetTickCount() - start) >= bound)
      break;
    Sleep(5);
  }
  LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: no RTP datagram over UDP within %u ms after PLAY (UDP blocked on the way?): "
      L"setting the session up again with the next transport kind", this->instanceName, kInitializeName, bound);
  return true;
}

// Starts again from the connection rather than from SETUP, so that the server sees a new session
// with nothing left of the UDP one. The request still holds the URL that the last redirect led to,
// so the hops are not repeated. describeOnly needs no check, as this runs only after a PLAY.
RtspResultCode CRtspCurlInstance::NegotiateWithoutUdp(std::unique_ptr<CDownloadRequest> &request)
{
  // Set before the new negotiation, whose transport loop reads it to pass over the UDP round.
  this->udpExcluded = true;
  this->StopReceivingData();
  this->CloseConnection();
  RtspResultCode result = RTSP_RESULT_OK;
  // result is still RTSP_RESULT_OK when StartSession fails, so the failure has to be given a code
  // here.
  if (!this->DescribeSession(request, result))
    return RTSP_RESULT_REFUSED;
  this->ClearSessionData();
  if (result == RTSP_RESULT_OK)
    result = this->NegotiateTransport();
  if (result == RTSP_RESULT_OK)
    result = this->PrepareReception();
  if (result == RTSP_RESULT_OK)
    result = this->SendPlay();
  return result;
}

// Puts every value that belongs to one connection or one session back to its start and lets the
// base class prepare the handle. It runs before each connection: the first, each redirect and the
// one without UDP. False means that the settings or the request do not allow a session.
bool CRtspCurlInstance::StartSession(CDownloadRequest *downloadRequest)
{
  // The outcome is looked at only after the resets, so that even a failed start leaves no values
  // of an earlier connection behind.
  const bool initialized = this->CCurlInstance::Initialize(downloadRequest);
  // The base stopped any worker of an earlier run: the handle is the caller's until connected.
  this->connectionReady.store(false, std::memory_order_release);
  this->connectionInfoResult = RTSP_RESULT_OK;
  this->connectionRemotePort = 0;
  this->connectionLocalPort = 0;
  this->serverAddress.Clear();
  this->connectionSocket = INVALID_SOCKET;
  this->state = CURL_STATE_CREATED;
  // PrepareRequest hands out the value and then raises it, so the first request on a connection
  // carries 1 and the next one 2.
  this->sequenceNumber = 1;
  this->sessionTimeout = RTSP_KEEP_ALIVE_DEFAULT_SESSION_TIMEOUT;
  // Stays false unless SendOptions finds GET_PARAMETER in the Public header.
  this->getParameterListed = false;
  this->keepAliveReady.store(false, std::memory_order_release);
  this->keepAliveStopped = false;
  DeleteAndClear(this->keepAliveRequest);
  this->connectionClosedByServer = false;
  this->connectionLost = false;
  this->connectionGivenUp = false;
  this->goodbyeReceived = false;
  FreeAndClear(this->controlUrl);
  // The base class holds these under their general types. A cast gives null when the object is not
  // an RTSP one, and the check below then ends the start.
  this->rtspDownloadRequest = dynamic_cast<CRtspDownloadRequest *>(this->downloadRequest);
  this->rtspDownloadResponse = dynamic_cast<CRtspDownloadResponse *>(this->downloadResponse);

  if (!initialized || this->rtspDownloadRequest == nullptr || this->rtspDownloadResponse == nullptr)
    return false;
  // Accepts 1 to 65535. Zero would leave the client ports without a starting point.
  if (this->firstClientPort == 0 || this->firstClientPort > kLastPort)
    return false;
  if (this->rtspDownloadResponse->GetRtspTracks() == nullptr || !this->ArePreferencesDistinct())
    return false;
  // Only possible after the checks above, since it uses the response and its track collection
  // without testing them.
  this->ClearTracksLocked();
  // OpenUdpPortPair makes a new allocator when the first UDP track needs one, so each session
  // searches from firstClientPort again.
  this->clientPorts.reset();
  return this->StartReceivingData();
}

// Compares all six pairs. NegotiateTransport picks a kind by its value and then goes on to the
// next greater one, so two kinds with the same value would have no order between them.
bool CRtspCurlInstance::ArePreferencesDistinct() const
{
  const unsigned values[] = {this->sameConnectionTcpPreference, this->multicastPreference, this->udpPreference, this->tcpPreference};
  for (unsigned i = 0; i < 4; i++)
    for (unsigned j = i + 1; j < 4; j++)
      if (values[i] == values[j])
        return false;
  return true;
}

// Connects, then copies what later steps want to know about the connection into members, and opens
// the gate for the worker last. Failures of curl are passed on with their own codes. Callers test
// for RTSP_RESULT_OK, which the success code of curl has to equal.
RtspResultCode CRtspCurlInstance::OpenConnection()
{
  // Makes curl_easy_perform stop once the connection stands, without a transfer. The RTSP requests
  // are then exchanged over the open connection.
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
  // A failed port query does not end the start here, because tracks with ports of their own do not
  // need these values. SetConnectionPorts returns the stored code when an interleaved track does.
  this->connectionInfoResult = code;
  this->connectionRemotePort = static_cast<unsigned>(remotePort);
  this->connectionLocalPort = static_cast<unsigned>(localPort);

  // The text belongs to the curl handle and is not freed here. The same holds for the local
  // address below.
  char *primaryIp = nullptr;
  if (curl_easy_getinfo(this->curl, CURLINFO_PRIMARY_IP, &primaryIp) == CURLE_OK)
    this->serverAddress.SetFromText(primaryIp);
  // The CNAME of the receiver reports names this end of the connection.
  char *localIp = nullptr;
  // snprintf cuts a longer text to the size of the buffer and terminates it. Without a local
  // address the name stays as it was.
  if (curl_easy_getinfo(this->curl, CURLINFO_LOCAL_IP, &localIp) == CURLE_OK && localIp != nullptr)
    std::snprintf(this->canonicalName, sizeof(this->canonicalName), "velmora@%s", localIp);
  // If curl has no socket to give, connectionSocket keeps the INVALID_SOCKET from StartSession.
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(this->curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD)
    this->connectionSocket = static_cast<SOCKET>(socket);
  // A new connection may have the descriptor number of the one before.
  this->connectionSerial++;

  // Must stay the last write: a thread that reads true with acquire order also sees the ports,
  // addresses and socket stored above.
  this->connectionReady.store(true, std::memory_order_release);
  return CURLE_OK;
}

// Fills in what OPTIONS, DESCRIBE, SETUP and PLAY have in common. withSession is false for OPTIONS
// and DESCRIBE, which come before a session exists.
RtspResultCode CRtspCurlInstance::PrepareRequest(CRtspRequest *request, const wchar_t *uri, bool withSession)
{
  // Whatever the URL came from (the user, Content-Base, a control attribute), its user-info never
  // goes on the wire.
  CWideString requestUri(RemoveUrlUserInfo(uri));
  if (requestUri == nullptr || !request->SetUri(requestUri))
    return RTSP_RESULT_OUT_OF_MEMORY;
  request->SetTimeout(this->GetReceiveDataTimeout());
  request->SetSequenceNumber(this->sequenceNumber++);
  // The id may still be null here: SetupSameConnectionTrack passes true even for the first SETUP,
  // before a server has named a session.
  if (withSession && !request->SetSessionId(this->sessionId))
    return RTSP_RESULT_OUT_OF_MEMORY;
  return RTSP_RESULT_OK;
}

// Gives the caller a copy to own, made under the mutex, so that checking the answer needs no lock
// and does not depend on what the worker does to the original. A missing answer is reported like a
// failed copy, as out of memory.
RtspResultCode CRtspCurlInstance::CloneLastResponse(CRtspResponse *&response)
{
  ScopedMutexLock lock(this->mutex);
  const CRtspResponse *last = this->rtspDownloadResponse->GetRtspResponse();
  response = (last != nullptr) ? last->Clone() : nullptr;
  return (response != nullptr) ? RTSP_RESULT_OK : RTSP_RESULT_OUT_OF_MEMORY;
}

// The common part of OPTIONS and DESCRIBE, both sent to the request's own URL. It accepts a null
// request, so callers can pass the outcome of a non-throwing new directly. RTSP_RESULT_OK
// guarantees a response, and with any other result response is null.
RtspResultCode CRtspCurlInstance::ExchangeForUrl(std::unique_ptr<CRtspRequest> request, const wchar_t *method,
                                                 std::unique_ptr<CRtspResponse> &response)
{
  RtspResultCode result = (request != nullptr) ? this->PrepareRequest(request.get(), this->rtspDownloadRequest->GetUrl(), false)
                                    : RTSP_RESULT_OUT_OF_MEMORY;
  if (result == RTSP_RESULT_OK)
    result = this->Exchange(request.get(), method, kInitializeName, true);
  CRtspResponse *clone = nullptr;
  if (result == RTSP_RESULT_OK)
    result = this->CloneLastResponse(clone);
  response.reset(clone);
  return result;
}

// Besides opening the dialogue it finds out whether the server can carry a session at all, so that
// a server lacking a needed method is refused before DESCRIBE.
RtspResultCode CRtspCurlInstance::SendOptions()
{
  std::unique_ptr<CRtspResponse> response;
  RtspResultCode result = this->ExchangeForUrl(std::unique_ptr<CRtspRequest>(new (std::nothrow) CRtspOptionsRequest()), L"OPTIONS", response);
  if (result == RTSP_RESULT_OK)
  {
    const CRtspPublicResponseHeader *methods =
        response->GetResponseHeaders()->GetResponseHeaderAs<CRtspPublicResponseHeader>(L"Public");
    // Without Public nothing is known of the server's methods: the dialogue goes on, and
    // keep-alive uses OPTIONS, which every server has.
    if (methods == nullptr)
      LOG(this->logger, LOGGER_LEVEL_WARNING, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
          L"no PUBLIC RTSP OPTIONS response header, going on without knowing the server's methods");
    else if (!methods->IsSetFlags(kRequiredMethods))
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
          L"not all required methods (DESCRIBE, SETUP, PLAY and TEARDOWN) defined in PUBLIC RTSP OPTIONS response header");
      result = RTSP_RESULT_REFUSED;
    }
    else
      this->getParameterListed = methods->IsDefinedGetParameterMethod();
  }
  // The state moves on only after a good answer. A redirect is not logged as an error, because
  // DescribeSession goes on to follow it.
  if (result == RTSP_RESULT_OK)
    this->rtspState = RTSP_STATE_OPTIONS;
  else if (result != RTSP_RESULT_REDIRECTED)
    this->ReportResult(LOGGER_LEVEL_ERROR, kInitializeName, L"error while sending RTSP OPTIONS", result);
  return result;
}

// An answer counts only once CheckDescribeResponse has accepted its content. The state reaches
// RTSP_STATE_DESCRIBE after that, not on the status alone.
RtspResultCode CRtspCurlInstance::SendDescribe()
{
  std::unique_ptr<CRtspResponse> response;
  RtspResultCode result = this->ExchangeForUrl(std::unique_ptr<CRtspRequest>(new (std::nothrow) CRtspDescribeRequest()), L"DESCRIBE", response);
  if (result == RTSP_RESULT_OK)
    result = this->CheckDescribeResponse(response.get());
  if (result == RTSP_RESULT_OK)
    this->rtspState = RTSP_STATE_DESCRIBE;
  else if (result != RTSP_RESULT_REDIRECTED)
    this->ReportResult(LOGGER_LEVEL_ERROR, kInitializeName, L"error while sending RTSP DESCRIBE", result);
  return result;
}

// Takes the answer in steps that build on each other: header checks, body to text, text to session
// description, base URLs, session control URL. A failed step returns at once, except that length
// and type are both checked first, so that one log shows both problems.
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
  // The text has to be stored first, since parsing takes no argument and works on what the
  // response holds.
  if (!this->rtspDownloadResponse->SetSessionDescriptionText(text))
    return RTSP_RESULT_REFUSED;
  if (!this->rtspDownloadResponse->ParseSessionDescription())
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
        L"session description cannot be parsed");
    return RTSP_RESULT_REFUSED;
  }

  // Both headers are optional. They are stored before SetSessionControlUrl is called, because
  // relative control values are resolved against the base URL.
  const auto *contentBase = headers->GetResponseHeaderAs<CRtspContentBaseResponseHeader>(L"Content-Base");
  if (contentBase != nullptr)
    this->rtspDownloadResponse->SetContentBase(contentBase->GetUri());
  const auto *contentLocation = headers->GetResponseHeaderAs<CRtspContentLocationResponseHeader>(L"Content-Location");
  if (contentLocation != nullptr)
    this->rtspDownloadResponse->SetContentLocation(contentLocation->GetUri());
  return this->SetSessionControlUrl();
}

RtspResultCode CRtspCurlInstance::SetSessionControlUrl()
{
  FreeAndClear(this->controlUrl);
  wchar_t *resolved = nullptr;
  // Uses the attributes of the session itself, not those of a media description.
  // RTSP_RESULT_REFUSED from this call means only that there is no control attribute, so it is
  // turned into success with controlUrl left null.
  const RtspResultCode result = this->ResolveControlUrl(this->rtspDownloadResponse->GetSessionDescription()->GetAttributes(), resolved);
  // Without a session-level control attribute the request URL is the session's.
  if (result == RTSP_RESULT_REFUSED)
    return RTSP_RESULT_OK;
  // The member takes over the resolved string, and it is null if memory ran out. The next call or
  // StartSession frees it.
  this->controlUrl = resolved;
  if (result == RTSP_RESULT_OK)
    this->LogMessageText(LOGGER_LEVEL_VERBOSE, kInitializeName, L"%s: %s: session control URL: %s", resolved);
  return result;
}

// Size and removal are handled under one lock, so that bytes the worker adds cannot come between
// them. It also accepts a missing response or buffer.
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
  // The lock is taken here and not by the caller.
  ScopedMutexLock lock(this->mutex);
  this->rtspDownloadResponse->GetRtspTracks()->Clear();
  // The muxer and its output go together with the tracks, because muxerTrackOf ties the muxer's
  // tracks to positions in the collection.
  this->sessionMuxer.reset();
  this->muxed.Consume(this->muxed.OccupiedSize());
}

// The collection takes over the track only on true. On false it still belongs to the caller, which
// therefore releases its pointer after the call and not before.
bool CRtspCurlInstance::AddTrackLocked(CRtspTrack *track)
{
  ScopedMutexLock lock(this->mutex);
  return this->rtspDownloadResponse->GetRtspTracks()->Add(track);
}

// Separates failures that end the start from those that only rule out one transport kind. After a
// time-out, a stop or a lost connection another SETUP could not be answered either, whereas a
// refusal leaves the next kind worth trying.
bool CRtspCurlInstance::IsStartGivenUp(RtspResultCode result) const
{
  return result == RTSP_RESULT_TIMEOUT || result == RTSP_RESULT_ABORTED || this->connectionLost.load(std::memory_order_relaxed) ||
         this->startAborted.load(std::memory_order_acquire);
}

// Judges a media description by its first format alone. description is filled in either case, for
// the log, while reason matters only when the result is false. The checks run from the general to
// the particular: a format at all, RTP/AVP, MPEG-TS, audio or video, and last a depacketizer for
// the payload.
bool CRtspCurlInstance::IsMediaDeliverable(const CMediaDescription *media, std::wstring &description, std::wstring &reason)
{
  const CMediaFormatCollection *formats = media->GetMediaFormats();
  const CMediaFormat *first = (formats != nullptr && formats->Count() > 0) ? formats->ItemAt(0) : nullptr;
  const wchar_t *mediaType = (media->GetMediaType() != nullptr) ? media->GetMediaType() : L"unknown";
  const unsigned payloadType = (first != nullptr) ? first->GetPayloadType() : CMediaFormat::kNone;
  CDepacketizerFormat format;
  // Without a recognised format the text falls back to the media type, as in "audio (payload type
  // 96)", or to the type alone when there is no format.
  if (first != nullptr && format.SetFromMediaDescription(media, payloadType))
  {
    const std::string text = format.GetDescription();
    description.assign(text.begin(), text.end());
  }
  else
    description = std::wstring(mediaType) + ((first != nullptr) ? L" (payload type " + std::to_wstring(payloadType) + L")" : L"");
  const wchar_t *transport = (media->GetTransportProtocol() != nullptr) ? media->GetTransportProtocol() : L"";
  if (first == nullptr)
    reason = L"no format";
  else if (CompareStringsIgnoreCase(transport, L"RTP/AVP") != 0)
    reason = std::wstring(L"transport '") + transport + L"', not RTP/AVP";
  else if (IsTransportStreamFormat(media))
    return true;
  else if (CompareStringsIgnoreCase(mediaType, L"audio") != 0 && CompareStringsIgnoreCase(mediaType, L"video") != 0)
    reason = std::wstring(L"media '") + mediaType + L"' is neither audio nor video";
  else
  {
    // Made only to learn whether it can be made, and destroyed on return. CreateMuxing creates the
    // ones that do the work.
    std::unique_ptr<CDepacketizer> depacketizer(CDepacketizerFactory::CreateDepacketizer(media, payloadType, reason));
    if (depacketizer != nullptr)
      return true;
  }
  return false;
}

// The media descriptions that get a track, in their order: the first RTSP_MAXIMUM_TRACKS this
// client can deliver. The others are named at Info; with none, the start fails naming what the
// server offers.
RtspResultCode CRtspCurlInstance::SelectMedia()
{
  // Holds zero-based positions in the session description, which the transport attempts use again.
  // The log counts from one.
  this->setupMedia.clear();
  const CMediaDescriptionCollection *media = this->rtspDownloadResponse->GetSessionDescription()->GetMediaDescriptions();
  std::wstring offered;
  unsigned k = 0;
  // Media that cannot be delivered do not use up the limit. With a limit of 4, say, and six
  // descriptions of which the second is unusable, positions 0, 2, 3 and 4 are taken and k ends at
  // 5. That is below 6, so the warning below is logged.
  for (; k < media->Count() && this->setupMedia.size() < RTSP_MAXIMUM_TRACKS; k++)
  {
    std::wstring description;
    std::wstring reason;
    if (this->IsMediaDeliverable(media->ItemAt(k), description, reason))
    {
      this->setupMedia.push_back(k);
      continue;
    }
    // Collected for the error at the end, which lists what was offered when nothing could be
    // chosen.
    offered += (offered.empty() ? L"" : L", ") + description;
    LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: media %u (%s) not set up: %s", this->instanceName, kInitializeName, k + 1,
        description.c_str(), reason.c_str());
  }
  if (k < media->Count())
    LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: the session description has %u media descriptions, only the first %u are set up",
        this->instanceName, kInitializeName, media->Count(), RTSP_MAXIMUM_TRACKS);
  if (!this->setupMedia.empty())
    return RTSP_RESULT_OK;
  LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: no track this client can deliver: %s", this->instanceName, kInitializeName,
      offered.empty() ? L"no media" : offered.c_str());
  return RTSP_RESULT_REFUSED;
}

// Forgets the id so that the next kind's first SETUP does not name the old session, which would
// add tracks of a different transport to it. No TEARDOWN is sent.
void CRtspCurlInstance::AbandonPartialSession()
{
  if (this->sessionId == nullptr)
    return;
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: session '%s' of the failed attempt left to expire, the next transport starts its own",
      this->instanceName, kInitializeName, this->sessionId);
  FreeAndClear(this->sessionId);
}

// Decides how the tracks just set up are delivered. If the first is MPEG-TS it is passed on alone
// and sessionMuxer stays null. Otherwise a muxer is built and each track it accepts is recorded in
// muxerTrackOf. The mutex is held throughout, so the worker sees no half-built muxer.
RtspResultCode CRtspCurlInstance::CreateMuxing()
{
  ScopedMutexLock lock(this->mutex);
  this->sessionMuxer.reset();
  const CRtspTrackCollection *tracks = this->rtspDownloadResponse->GetRtspTracks();
  const CMediaDescriptionCollection *media = this->rtspDownloadResponse->GetSessionDescription()->GetMediaDescriptions();
  // UINT_MAX marks a track that the muxer does not take. Filling the whole array first clears
  // entries of an earlier attempt.
  for (unsigned &index : this->muxerTrackOf)
    index = UINT_MAX;
  // The count is tested first, because with no tracks there is no first one to look up.
  if (tracks->Count() == 0 || IsTransportStreamFormat(media->ItemAt(tracks->ItemAt(0)->GetMediaIndex())))
  {
    for (unsigned i = 1; i < tracks->Count(); i++)
      LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: track %u not delivered: the session delivers its MPEG-TS track alone",
          this->instanceName, kInitializeName, i + 1);
    return RTSP_RESULT_OK;
  }

  std::unique_ptr<CSessionMuxer> muxer(new (std::nothrow) CSessionMuxer());
  if (muxer == nullptr)
    return RTSP_RESULT_OUT_OF_MEMORY;
  // The first units wait for the sender reports no longer than half the receive time-out, so
  // that the wait never looks like a stalled stream to the host.
  const unsigned receiveTimeout = this->GetReceiveDataTimeout();
  // A receive time-out of 10000 ms gives a hold time of 5000 ms. With 0 the muxer keeps its own
  // setting.
  if (receiveTimeout > 0)
    muxer->SetHoldTime(receiveTimeout / 2);
  for (unsigned i = 0; i < tracks->Count() && i < RTSP_MAXIMUM_TRACKS; i++)
  {
    const CMediaDescription *description = media->ItemAt(tracks->ItemAt(i)->GetMediaIndex());
    // Safe to read without checks, as IsMediaDeliverable turned down descriptions without a
    // format.
    const CMediaFormat *format = description->GetMediaFormats()->ItemAt(0);
    std::wstring reason = L"an MPEG-TS track is delivered only as the session's first";
    // An MPEG-TS track met here is not the first one. It gets no depacketizer and is logged with
    // the reason preset above.
    CDepacketizer *depacketizer = IsTransportStreamFormat(description)
                                      ? nullptr
                                      : CDepacketizerFactory::CreateDepacketizer(description, format->GetPayloadType(), reason);
    // A track the muxer does not take stays set up on the server but is not delivered. The session
    // goes on with the others.
    this->muxerTrackOf[i] = (depacketizer != nullptr) ? muxer->AddTrack(depacketizer, format->GetPayloadType()) : UINT_MAX;
    if (this->muxerTrackOf[i] == UINT_MAX)
      LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: track %u not delivered: %s", this->instanceName, kInitializeName, i + 1,
          reason.c_str());
  }
  this->sessionMuxer = std::move(muxer);
  this->muxerHoldLogged = false;
  return RTSP_RESULT_OK;
}

// Tries the transport kinds by rising preference value until one carries all selected media. With
// same connection at 2, multicast at 3, UDP at 0 and TCP at 1 the order is UDP, TCP, same
// connection, multicast. A kind succeeds as a whole or not at all: tracks of a failed attempt are
// removed before the next one.
RtspResultCode CRtspCurlInstance::NegotiateTransport()
{
  const RtspResultCode selected = this->SelectMedia();
  if (selected != RTSP_RESULT_OK)
    return selected;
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
    // The excluded round counts as a plain failure without a result code, so the loop goes on to
    // the next value.
    if (this->udpPreference == current && this->udpExcluded)
      LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
          L"udp transport not tried again: it brought no datagram");
    else if (this->udpPreference == current)
      succeeded = this->TrySeparateTransport(true, attemptResult);
    else if (this->tcpPreference == current)
      succeeded = this->TrySeparateTransport(false, attemptResult);
    if (succeeded)
      return this->CreateMuxing();

    // Tracks of a partly successful attempt go; the next kind starts a session of its own (what
    // the server set up is not torn down: it expires).
    this->ClearTracksLocked();
    if (!this->IsStartGivenUp(attemptResult))
      this->AbandonPartialSession();
    if (this->IsStartGivenUp(attemptResult))
    {
      // An aborted start was asked for and is not logged as an error.
      if (attemptResult != RTSP_RESULT_ABORTED)
        LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
            L"no answer in time or connection lost: no further transport tried");
      return attemptResult;
    }
    bool found = false;
    unsigned next = 0;
    // Finds the smallest value above the current one: with 5, 0, 2 and 9 and current at 2 that is
    // 5. found is needed because no value of next could stand for "none". Since current rises each
    // time, the loop comes to an end.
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

// Sets up the selected media one after the other and stops at the first failure. Each gets two
// channels, an even one and the next: 0 and 1 for the first track, 2 and 3 for the second. Tracks
// added before a failure are left for NegotiateTransport to clear.
bool CRtspCurlInstance::TrySameConnectionTransport(RtspResultCode &result)
{
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
      L"trying to negotiate TCP transport on same connection");
  const CMediaDescriptionCollection *media = this->rtspDownloadResponse->GetSessionDescription()->GetMediaDescriptions();
  result = this->setupMedia.empty() ? RTSP_RESULT_REFUSED : RTSP_RESULT_OK;
  unsigned channel = 0;
  for (size_t k = 0; result == RTSP_RESULT_OK && k < this->setupMedia.size(); k++, channel += 2)
    result = this->SetupSameConnectionTrack(media->ItemAt(this->setupMedia[k]), channel, this->setupMedia[k]);
  return result == RTSP_RESULT_OK && this->rtspDownloadResponse->GetRtspTracks()->Count() > 0;
}

// Like the interleaved attempt, but with a pair of client ports for each track. clientPort goes
// down by reference and is advanced by SetupSeparateTrack, so each track begins where the one
// before ended.
bool CRtspCurlInstance::TrySeparateTransport(bool udp, RtspResultCode &result)
{
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
      udp ? L"trying to negotiate udp transport" : L"trying to negotiate tcp transport");
  const CMediaDescriptionCollection *media = this->rtspDownloadResponse->GetSessionDescription()->GetMediaDescriptions();
  result = this->setupMedia.empty() ? RTSP_RESULT_REFUSED : RTSP_RESULT_OK;
  unsigned clientPort = this->firstClientPort;
  for (size_t k = 0; result == RTSP_RESULT_OK && k < this->setupMedia.size(); k++)
    result = this->SetupSeparateTrack(media->ItemAt(this->setupMedia[k]), udp, clientPort, this->setupMedia[k]);
  return result == RTSP_RESULT_OK && this->rtspDownloadResponse->GetRtspTracks()->Count() > 0;
}

// Gives RTSP_RESULT_REFUSED for a media description without a control attribute, and the attempt
// fails with it.
RtspResultCode CRtspCurlInstance::ResolveTrackUrl(CMediaDescription *media, wchar_t *&trackUrl) const
{
  return this->ResolveControlUrl(media->GetAttributes(), trackUrl);
}

// Turns a control attribute into a URL that the caller owns. An asterisk stands for the base URL,
// a complete URL is copied, and a relative value such as trackID=1 is combined with the base URL.
// trackUrl is null whenever the result is not RTSP_RESULT_OK.
RtspResultCode CRtspCurlInstance::ResolveControlUrl(const CAttributeCollection *attributes, wchar_t *&trackUrl) const
{
  trackUrl = nullptr;
  const CControlAttribute *control = nullptr;
  // The first usable control attribute wins and ends the search. A null list is treated like an
  // empty one.
  for (unsigned i = 0; attributes != nullptr && control == nullptr && i < attributes->Count(); i++)
    if (attributes->ItemAt(i)->IsTag(L"a_control"))
      control = dynamic_cast<const CControlAttribute *>(attributes->ItemAt(i));
  if (control == nullptr)
    return RTSP_RESULT_REFUSED;

  const wchar_t *candidate = control->IsAsterisk() ? this->GetBaseUrl() : control->GetControlUrl();
  trackUrl = IsCompleteUrl(candidate) ? DuplicateString(candidate) : CombineUrl(this->GetBaseUrl(), control->GetControlUrl());
  return (trackUrl != nullptr) ? RTSP_RESULT_OK : RTSP_RESULT_OUT_OF_MEMORY;
}

// Sends one SETUP and returns the Transport header of the answer. The kinds differ only in what
// fill writes into the request. transport points into response and is valid only as long as the
// caller keeps response. Failures are logged here, so callers just pass the result on.
RtspResultCode CRtspCurlInstance::SendSetup(const wchar_t *trackUrl, bool withSession,
                                            const std::function<bool(CRtspTransportRequestHeader &)> &fill, const wchar_t *failureMessage,
                                            std::unique_ptr<CRtspResponse> &response, CRtspTransportResponseHeader *&transport)
{
  transport = nullptr;
  {
    std::unique_ptr<CRtspSetupRequest> request(new (std::nothrow) CRtspSetupRequest());
    CRtspTransportRequestHeader *wanted = (request != nullptr) ? request->GetTransportRequestHeader() : nullptr;
    RtspResultCode result = (wanted != nullptr) ? this->PrepareRequest(request.get(), trackUrl, withSession) : RTSP_RESULT_OUT_OF_MEMORY;
    // fill runs only on a request that could be prepared. False from it means that a string could
    // not be stored, and nothing is sent.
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
  // Data and control use the same port numbers, because both channels run over the one connection.
  track->SetServerDataPort(this->connectionRemotePort);
  track->SetServerControlPort(this->connectionRemotePort);
  track->SetClientDataPort(this->connectionLocalPort);
  track->SetClientControlPort(this->connectionLocalPort);
  return RTSP_RESULT_OK;
}

// Sets up one interleaved track on the given channel and the next: channel 2 asks for
// interleaved=2-3. The track joins the collection only after the answer has passed all checks.
RtspResultCode CRtspCurlInstance::SetupSameConnectionTrack(CMediaDescription *media, unsigned channel, unsigned mediaIndex)
{
  wchar_t *resolved = nullptr;
  RtspResultCode result = this->ResolveTrackUrl(media, resolved);
  // Takes over the resolved string before the result is checked, so that every return frees it.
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
  // The answer has to confirm what was asked for. Port numbers contradict an interleaved
  // transport, so an answer that has them is refused.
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
  // The position in the session description, not the number of the track. The two differ once a
  // description has been passed over, and CreateMuxing finds the media by this value.
  track->SetMediaIndex(mediaIndex);
  result = this->SetConnectionPorts(track.get());
  if (result != RTSP_RESULT_OK)
    return result;
  if (!this->AddTrackLocked(track.get()))
    return RTSP_RESULT_OUT_OF_MEMORY;
  // Given up only now that the collection holds the track. On the returns above it is still freed
  // here.
  track.release();
  return RTSP_RESULT_OK;
}

// What the system granted of the receive buffer the sockets asked for: less than asked means
// bursts may be dropped at high rates (on Linux the limit is net.core.rmem_max).
void CRtspCurlInstance::LogReceiveBuffer(CUdpServer *server, unsigned clientPort)
{
  // For the log only: without a socket or a size it returns quietly and the setup goes on.
  CSocketContextCollection *contexts = server->GetServers();
  CSocketContext *context = (contexts != nullptr && contexts->Count() > 0) ? contexts->ItemAt(0) : nullptr;
  unsigned granted = 0;
  if (context == nullptr || FAILED(context->GetReceiveBufferSize(&granted)))
    return;
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: UDP receive buffer on client port %u: asked for %u bytes, the system granted %u bytes",
      this->instanceName, kInitializeName, clientPort, SOCKET_CONTEXT_WANTED_RECEIVE_BUFFER_SIZE, granted);
}

// A pair of UDP servers from the negotiation's allocator. A failure other than a taken port ends
// the attempt at once, logged with its reason: no SETUP goes out without sockets to receive on.
RtspResultCode CRtspCurlInstance::OpenUdpPortPair(unsigned &clientPort, CUdpServer *&dataServer, CUdpServer *&controlServer)
{
  dataServer = nullptr;
  controlServer = nullptr;
  // Made for the first UDP track and kept for the rest of the session's negotiation, so that all
  // pairs come from the same allocator and range.
  if (this->clientPorts == nullptr)
    this->clientPorts.reset(new (std::nothrow) CClientPortAllocator(this->firstClientPort, this->clientPortRange));
  if (this->clientPorts == nullptr)
    return RTSP_RESULT_OUT_OF_MEMORY;
  std::unique_ptr<CUdpServer> data;
  std::unique_ptr<CUdpServer> control;
  const HRESULT opened = this->clientPorts->OpenPair(clientPort, data, control);
  if (FAILED(opened))
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: no UDP client port pair: %s", this->instanceName, kInitializeName,
        this->clientPorts->GetFailure());
    // Neither code makes IsStartGivenUp true by itself, so after a shortage of UDP ports the next
    // transport kind is still tried.
    return (opened == E_OUTOFMEMORY) ? RTSP_RESULT_OUT_OF_MEMORY : RTSP_RESULT_LOCAL_PORTS;
  }
  this->LogReceiveBuffer(data.get(), clientPort);
  // Both are handed over only when nothing can fail any more. Until then the local owners free the
  // sockets.
  dataServer = data.release();
  controlServer = control.release();
  return RTSP_RESULT_OK;
}

// Sets up one track with ports of its own. For UDP both sockets are opened before the SETUP goes
// out, so that the ports it names are ours and early datagrams find a receiver. The answer then
// decides where the track's data comes from: those ports or the RTSP connection.
RtspResultCode CRtspCurlInstance::SetupSeparateTrack(CMediaDescription *media, bool udp, unsigned &clientPort, unsigned mediaIndex)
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
  // Owned from here on, so every early return closes the sockets. For TCP both are null.
  std::unique_ptr<CUdpServer> dataOwner(dataServer);
  std::unique_ptr<CUdpServer> controlOwner(controlServer);
  // Reported where it failed: no SETUP was sent.
  if (result != RTSP_RESULT_OK)
    return result;

  std::unique_ptr<CRtspResponse> response;
  CRtspTransportResponseHeader *transport = nullptr;
  // Read after OpenUdpPortPair, which gets clientPort by reference, and copied because the lambda
  // captures it by value.
  const unsigned port = clientPort;
  // Every SETUP after the session's first names the session, so that the server adds the track
  // to it rather than opening another.
  result = this->SendSetup(
      trackUrl, this->sessionId != nullptr,
      [udp, port](CRtspTransportRequestHeader &wanted) {
        // For UDP the lower transport is left unset, in step with kUdpTransportFlags.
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
  track->SetMediaIndex(mediaIndex);
  const bool ports = transport->IsClientPort() && transport->IsServerPort();
  if (!transport->IsInterleaved() && ports)
  {
    // The sockets are bound to the requested ports, so data sent to any others would not reach
    // them.
    if (transport->GetMinClientPort() != clientPort || transport->GetMaxClientPort() != clientPort + 1)
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName, L"client ports not same as requested");
      return RTSP_RESULT_REFUSED;
    }
    track->SetClientDataPort(transport->GetMinClientPort());
    track->SetClientControlPort(transport->GetMaxClientPort());
    track->SetServerDataPort(transport->GetMinServerPort());
    track->SetServerControlPort(transport->GetMaxServerPort());
    // The track owns the servers from here and frees them if it is not added. For TCP a null is
    // stored, which keeps the track out of IsUdpSilent's wait.
    track->SetDataServer(dataOwner.release());
    track->SetControlServer(controlOwner.release());
  }
  else if (transport->IsInterleaved() && !transport->IsClientPort() && !transport->IsServerPort())
  {
    // The server chose to interleave instead. The track then uses the connection's ports, and any
    // sockets opened for it are closed on return.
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
  // Moves on only after success. A track on 50000 and 50001 is followed by one that starts at
  // 50002.
  clientPort += 2;
  return RTSP_RESULT_OK;
}

// Starts all tracks with one PLAY on the session's control URL, from time 0. The session id has to
// be known by now, as the request names it.
RtspResultCode CRtspCurlInstance::SendPlay()
{
  this->rtspState = RTSP_STATE_SETUP;
  // The state is already RTSP_STATE_SETUP here, but without a track there is nothing to play and
  // no request is sent.
  if (this->rtspDownloadResponse->GetRtspTracks()->Count() == 0)
  {
    LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName, L"no RTSP track to play");
    return RTSP_RESULT_REFUSED;
  }
  std::unique_ptr<CRtspPlayRequest> request(new (std::nothrow) CRtspPlayRequest());
  RtspResultCode result = (request != nullptr) ? this->PrepareRequest(request.get(), this->GetControlUrl(), true)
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
    // Begins only after PLAY was accepted. A failed start leaves no keep-alive requests running.
    this->StartKeepAlive();
  }
  return result;
}
