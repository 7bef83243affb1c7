#pragma once

// The RTSP session engine: a curl instance whose worker thread speaks RTSP on the TCP connection
// libcurl opened in connect-only mode. The caller thread negotiates the session (Initialize) and
// ends it (StopReceivingData, the destructor); every request goes to the worker through the
// one-request mailbox of the session response (SendAndReceive). The worker sends requests, reads
// responses and interleaved frames from the connection and datagrams from the UDP tracks, and
// appends the RTP payload to the track buffers.
//
// The worker also answers requests the server sends on the connection, keeps the session alive
// once PLAY succeeded (a GET_PARAMETER or OPTIONS request naming the session before the server's
// session timeout runs out), and reports the end of the stream (base state 4) when the server
// closes the connection or says goodbye (RTCP BYE) for the source of every track.
//
// The sources: RtspCurlInstance.cpp (the object, the exchange, the stop), ...Negotiation.cpp
// (Initialize), ...Worker.cpp (the worker loop and the path of every received byte),
// ...Liveness.cpp (keep-alive and the server's requests).
//
// The easy handle is used by one thread at a time by construction: the worker does not touch it
// until the caller has connected it and read everything it needs from it (ports, peer address,
// socket) and then opened the gate (connectionReady); after that only the worker uses it, until
// the worker has stopped.

#include "auth/Authenticator.h"
#include "curl/CurlInstance.h"
#include "network/ClientPortAllocator.h"
#include "platform/Socket.h"
#include "rtp/BaseRtpPacket.h"
#include "rtsp/RtspRequest.h"
#include "rtsp/RtspTransportRequestHeader.h"
#include "sdp/MediaDescription.h"
#include "rtp/GoodbyeRtcpPacket.h"
#include "session/PeerAddress.h"
#include "session/RtspDownloadRequest.h"
#include "session/DropCounter.h"
#include "session/RtspDownloadResponse.h"
#include "session/RtspKeepAlive.h"
#include "reception/RtpPacketPool.h"
#include "reception/RtpReceiver.h"
#include "rtsp/RtspServerRequest.h"
#include "session/RtspTrack.h"

#include "common/LinearBuffer.h"
#include "muxing/SessionMuxer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CRtcpPacket;
class CRtpPacket;
class CRtspWorkerState;

// The dialogue's progress (rtspState).
constexpr int RTSP_STATE_NONE = -1;
constexpr int RTSP_STATE_OPTIONS = 1;
constexpr int RTSP_STATE_DESCRIBE = 2;
constexpr int RTSP_STATE_SETUP = 4;
constexpr int RTSP_STATE_PLAY = 5;

constexpr unsigned RTSP_SAME_CONNECTION_TCP_PREFERENCE_DEFAULT_VALUE = 0;
constexpr unsigned RTSP_MULTICAST_PREFERENCE_DEFAULT_VALUE = 2;
constexpr unsigned RTSP_UDP_PREFERENCE_DEFAULT_VALUE = 1;
constexpr unsigned RTSP_TCP_PREFERENCE_DEFAULT_VALUE = 3;
constexpr unsigned RTSP_FIRST_CLIENT_PORT_DEFAULT = 50000;
// The keep-alive interval in milliseconds: 0 follows the session timeout, a negative value turns
// keep-alive off.
constexpr int RTSP_KEEP_ALIVE_INTERVAL_AUTOMATIC = 0;
// Milliseconds a stop waits for the answer to its TEARDOWN; never more than the receive time-out.
constexpr unsigned RTSP_TEARDOWN_TIMEOUT_DEFAULT = 2000;
// Tracks set up per session at most: a description with more media sections gets its first ones
// set up, so that the start stays bounded whatever the description says.
constexpr unsigned RTSP_MAXIMUM_TRACKS = 8;
// Milliseconds a missing RTP packet is waited for before it counts as lost (0: packets go on in
// arrival order, late ones and duplicates dropped).
constexpr unsigned RTSP_REORDER_DELAY_DEFAULT = RTP_RECEIVER_DEFAULT_DELAY;
// The longest wait that can be configured: a minute.
constexpr unsigned RTSP_REORDER_DELAY_MAXIMUM = 60000;
// RTCP receiver reports are sent by default.
constexpr bool RTSP_RECEIVER_REPORTS_DEFAULT = true;
// How often at most a Warning tells the loss, duplicates and foreign packets while they happen.
constexpr DWORD RTSP_RECEPTION_REPORT_INTERVAL = 5000;
// An interleaved frame's channel while none is being delivered (a UDP datagram).
constexpr unsigned RTSP_CHANNEL_NONE = 0xFFFFFFFFu;

// The engine's results are libcurl result codes (CURLcode values), so that libcurl's own text names
// them in the log. Where the engine means more than that text says, the constant says so.
using RtspResultCode = int;
constexpr RtspResultCode RTSP_RESULT_OK = 0;
// A refusal at protocol level: the server's answer is not acceptable (a header missing or wrong, no
// usable transport, no track). Logged in the engine's words, not libcurl's ("Failed initialization").
constexpr RtspResultCode RTSP_RESULT_REFUSED = 2;
constexpr RtspResultCode RTSP_RESULT_UDP_ERROR = 26;        // receiving on a UDP socket failed
constexpr RtspResultCode RTSP_RESULT_OUT_OF_MEMORY = 27;
constexpr RtspResultCode RTSP_RESULT_TIMEOUT = 28;          // no complete answer within the request's time-out
// No answer, a bad session identifier, a failure status, an answer that cannot be parsed.
constexpr RtspResultCode RTSP_RESULT_RECEIVE_ERROR = 56;
constexpr RtspResultCode RTSP_RESULT_IN_PROGRESS = 81;      // the exchange runs (never an outcome)
constexpr RtspResultCode RTSP_RESULT_SEQUENCE_ERROR = 85;   // a CSeq is missing or request and answer differ
constexpr RtspResultCode RTSP_RESULT_SEND_ERROR = 55;       // nothing can carry the request (no worker, connection over)
// The start was stopped while the exchange ran (libcurl: "Operation was aborted by an application
// callback"); not a failure, never reported as one.
constexpr RtspResultCode RTSP_RESULT_ABORTED = 42;
// No local UDP port pair could be opened (libcurl: "Failed binding local connection end"); the
// log names what failed.
constexpr RtspResultCode RTSP_RESULT_LOCAL_PORTS = 45;
// OPTIONS or DESCRIBE was answered with a redirect the negotiation follows; as a final outcome it
// means the redirects ran out (libcurl's text: the number of redirects hit the maximum).
constexpr RtspResultCode RTSP_RESULT_REDIRECTED = 47;

// Redirects followed before the start fails.
constexpr unsigned RTSP_MAXIMUM_REDIRECTS = 5;
// Milliseconds after PLAY over UDP within which an RTP datagram must arrive (at most the receive
// time-out); otherwise the session is set up again, once, with the next transport kind. The
// plug-in's default; an engine on its own does not check until it is given a bound.
constexpr int RTSP_UDP_NO_DATA_TIMEOUT_DEFAULT = 5000;
constexpr int RTSP_UDP_NO_DATA_TIMEOUT_OFF = 0;

class CRtspCurlInstance : public CCurlInstance
{
public:
  CRtspCurlInstance(CLogger *logger, HANDLE mutex);
  // slot 0: TEARDOWN when tracks were set up, then the worker is stopped.
  ~CRtspCurlInstance() override;

  // slot 3: from a URL to a playing session (OPTIONS, DESCRIBE, SETUP per track, PLAY).
  bool Initialize(CDownloadRequest *downloadRequest) override;
  // slot 7: TEARDOWN in states 4 and 5, then the worker is stopped.
  bool StopReceivingData() override;
  // slot 14: the worker loop.
  DWORD CurlWorker() override;
  // slot 17
  CDownloadResponse *CreateDownloadResponse() override;

  // slot 18
  virtual CRtspDownloadResponse *GetRtspDownloadResponse() const;
  // slots 19-28: stored and read without checks; Initialize validates them.
  virtual unsigned GetSameConnectionTcpPreference() const;
  virtual unsigned GetMulticastPreference() const;
  virtual unsigned GetUdpPreference() const;
  virtual unsigned GetTcpPreference() const;
  virtual unsigned GetFirstClientPort() const;
  virtual void SetSameConnectionTcpPreference(unsigned preference);
  virtual void SetMulticastPreference(unsigned preference);
  virtual void SetUdpPreference(unsigned preference);
  virtual void SetTcpPreference(unsigned preference);
  virtual void SetFirstClientPort(unsigned port);
  // slot 29: a whole buffer of interleaved frames, each given to the tracks whose interleaved
  // channel range holds its channel; the length, or 0 when a frame was bad or refused. Nothing in
  // the system calls it; the worker parses the connection's bytes itself.
  virtual size_t CurlReceiveData(const unsigned char *buffer, size_t length);
  // slot 30: appends the RTP payload of the packets to the track's buffer when they came from
  // the track's data ports; RTCP from the control ports is checked and dropped (an RTCP BYE for the
  // track's source is noted). The caller holds the data mutex.
  virtual bool ProcessReceivedPackets(CRtspTrack *track, unsigned remotePort, unsigned localPort,
                                      CBaseRtpPacketCollection *packets);
  // slot 31: Content-Base, else Content-Location, else the request URL; not owned by the caller.
  virtual const wchar_t *GetBaseUrl() const;

  // Posts the request to the worker, waits for the outcome and checks CSeq, session identifier
  // and status. The request stays the caller's. Answers a libcurl result code. A 401 is answered
  // once with the credentials of the URL (the request goes again with a new CSeq), and every
  // request carries the User-Agent and, once the server asked for it, Authorization.
  RtspResultCode SendAndReceive(CRtspRequest *request, const wchar_t *method, const wchar_t *functionName);

  // The User-Agent of every request; null sets the plug-in's name and version again. False when
  // the text cannot be copied or holds a control character (the old one stays).
  bool SetUserAgent(const wchar_t *userAgent);
  const wchar_t *GetUserAgent() const;
  // Where PLAY, keep-alive and TEARDOWN go: the session's aggregate control URL from the session
  // description, else the request URL. Not owned by the caller.
  const wchar_t *GetControlUrl() const;

  // Milliseconds between keep-alive requests while the session plays: 0 (the default) follows the
  // server's session timeout, a negative value sends none. Read by Initialize.
  void SetKeepAliveInterval(int milliseconds);
  int GetKeepAliveInterval() const;
  // Milliseconds StopReceivingData waits for the TEARDOWN answer (0: it is sent, not waited for);
  // the receive time-out bounds it too. Default RTSP_TEARDOWN_TIMEOUT_DEFAULT.
  void SetTeardownTimeout(unsigned milliseconds);
  unsigned GetTeardownTimeout() const;
  // May be called from any thread, also while Initialize runs on another: the running exchange of
  // the start ends at once and Initialize fails without another request. Only the start is
  // stopped: a later StopReceivingData still sends its TEARDOWN.
  void AbortStart();

  // Ports in the range of UDP client ports from the first client port on (default
  // CLIENT_PORT_RANGE_DEFAULT: up to 65535). Read by Initialize.
  void SetClientPortRange(unsigned ports) { this->clientPortRange = ports; }
  unsigned GetClientPortRange() const { return this->clientPortRange; }
  // Milliseconds a missing RTP packet is waited for (0: no reordering); at most
  // RTSP_REORDER_DELAY_MAXIMUM. Read by Initialize.
  void SetReorderDelay(unsigned milliseconds) { this->reorderDelay = (milliseconds > RTSP_REORDER_DELAY_MAXIMUM) ? RTSP_REORDER_DELAY_MAXIMUM : milliseconds; }
  unsigned GetReorderDelay() const { return this->reorderDelay; }
  // Whether RTCP receiver reports (and a goodbye at TEARDOWN) are sent. Read by Initialize.
  void SetReceiverReports(bool value) { this->receiverReports = value; }
  bool GetReceiverReports() const { return this->receiverReports; }

  // True: Initialize ends once DESCRIBE succeeded and sets up nothing (a look at what the server
  // offers). Read by Initialize.
  void SetDescribeOnly(bool value) { this->describeOnly = value; }
  // Milliseconds after PLAY over UDP before a session without any RTP datagram is set up again
  // with the next transport kind (UDP blocked on the way); 0 or less turns the check off. Read by
  // Initialize.
  void SetUdpNoDataTimeout(int milliseconds);
  int GetUdpNoDataTimeout() const;

  // The inherited base-class slot keeps its meaning next to slot 29.
  using CCurlInstance::CurlReceiveData;

protected:
  // The exchange, in its steps (SendAndReceive). With followRedirects a redirect answer stores its
  // resolved Location and answers RTSP_RESULT_REDIRECTED instead of failing.
  RtspResultCode Exchange(CRtspRequest *request, const wchar_t *method, const wchar_t *functionName, bool followRedirects);
  // Adds the User-Agent (when missing) and the Authorization the authenticator gives now (replacing
  // an earlier one). The caller holds the mutex.
  bool AddClientHeaders(CRtspRequest *request);
  // A 401 to the request: IN_PROGRESS when it goes again (with a new CSeq), else the failure,
  // logged. The caller holds the mutex.
  RtspResultCode AnswerChallenge(CRtspRequest *request, const CRtspResponse *response, const wchar_t *method,
                                 const wchar_t *functionName);
  // A redirect answer with a Location: the Location resolved against the request URI is stored in
  // redirectLocation. The caller holds the mutex.
  bool TakeRedirect(const CRtspRequest *request, const CRtspResponse *response, const wchar_t *method,
                    const wchar_t *functionName);
  RtspResultCode PostRequest(const CRtspRequest *request);
  RtspResultCode WaitForOutcome(bool abortable);
  void ReportExchangeFailure(const wchar_t *method, const wchar_t *functionName, RtspResultCode result);
  // Checks the answer of a completed exchange: present, the session identifier (the first one
  // is stored), CSeq, status. Logs what fails. Needs no connection: the caller holds the mutex.
  RtspResultCode CheckAnswer(const CRtspRequest *request, const CRtspResponse *response, const wchar_t *method,
                             const wchar_t *functionName);
  // Logs a failure through ReportCurlError, with libcurl's text of the result code.
  void ReportResult(unsigned level, const wchar_t *functionName, const wchar_t *message, RtspResultCode result);
  // Log lines that carry a message's text (format: instance name, function name, text), with URL
  // passwords masked; the text is converted only when the line is written.
  void LogMessageText(unsigned level, const wchar_t *functionName, const wchar_t *format, const wchar_t *text);
  void LogReceivedText(unsigned level, const wchar_t *functionName, const wchar_t *format, const unsigned char *data,
                       unsigned length);

  // Negotiation steps (Initialize).
  // Connect, OPTIONS and DESCRIBE at the request's URL, following redirects: the request becomes
  // the one of the last hop.
  bool DescribeSession(std::unique_ptr<CDownloadRequest> &request, RtspResultCode &result);
  // The next hop's request (the Location), with the credentials when it names the host and port of
  // the URL the user gave; false (logged) after the last hop or on a loop.
  bool FollowRedirect(std::unique_ptr<CDownloadRequest> &request, std::vector<std::wstring> &visited);
  // The connection and the easy handle go: the next hop connects afresh.
  void CloseConnection();
  // The aggregate control URL of the session description (see GetControlUrl).
  RtspResultCode SetSessionControlUrl();
  // A kind that could carry the stream comes after UDP in the preference order (the fallback's
  // target).
  bool HasTransportAfterUdp() const;
  // After PLAY: the session's tracks are UDP tracks and none received an RTP packet within the
  // bound (logged as a Warning).
  bool IsUdpSilent();
  // TEARDOWN, a new connection, OPTIONS and DESCRIBE again, and the transport kinds without UDP.
  RtspResultCode NegotiateWithoutUdp(std::unique_ptr<CDownloadRequest> &request);
  bool StartSession(CDownloadRequest *downloadRequest);
  RtspResultCode OpenConnection();
  RtspResultCode SendOptions();
  RtspResultCode SendDescribe();
  RtspResultCode CheckDescribeResponse(const CRtspResponse *response);
  RtspResultCode NegotiateTransport();
  bool TrySameConnectionTransport(RtspResultCode &result);
  bool TrySeparateTransport(bool udp, RtspResultCode &result);
  RtspResultCode SetupSameConnectionTrack(CMediaDescription *media, unsigned channel, unsigned mediaIndex);
  RtspResultCode SetupSeparateTrack(CMediaDescription *media, bool udp, unsigned &clientPort, unsigned mediaIndex);
  // Sends the SETUP of one track with the Transport header `fill` completes, then copies the
  // answer and finds its Transport header. Every failure but a missing Transport header is
  // reported with failureMessage.
  RtspResultCode SendSetup(const wchar_t *trackUrl, bool withSession, const std::function<bool(CRtspTransportRequestHeader &)> &fill,
                           const wchar_t *failureMessage, std::unique_ptr<CRtspResponse> &response,
                           CRtspTransportResponseHeader *&transport);
  // Gives an interleaved track the RTSP connection's ports (read when the connection opened).
  RtspResultCode SetConnectionPorts(CRtspTrack *track) const;
  RtspResultCode OpenUdpPortPair(unsigned &clientPort, CUdpServer *&dataServer, CUdpServer *&controlServer);
  RtspResultCode ResolveTrackUrl(CMediaDescription *media, wchar_t *&trackUrl) const;
  // The URL of the first control attribute: "*" is the base URL, a relative one is joined to it;
  // RTSP_RESULT_REFUSED without control attribute.
  RtspResultCode ResolveControlUrl(const CAttributeCollection *attributes, wchar_t *&url) const;
  RtspResultCode SendPlay();
  // Prepares the reception of every track before PLAY: its payload types, clock rate, the source
  // the Transport answer named, the reorder delay, the receiver reports
  // (RtspCurlInstanceReception.cpp).
  RtspResultCode PrepareReception();
  const CMediaDescription *FindTrackMedia(const CRtspTrack *track, unsigned index) const;
  RtspResultCode CloneLastResponse(CRtspResponse *&response);
  // Prepares a request for the session URL (without session identifier), exchanges it and copies
  // the answer: the common part of OPTIONS and DESCRIBE.
  RtspResultCode ExchangeForUrl(std::unique_ptr<CRtspRequest> request, const wchar_t *method, std::unique_ptr<CRtspResponse> &response);
  RtspResultCode PrepareRequest(CRtspRequest *request, const wchar_t *uri, bool withSession);
  bool AddTrackLocked(CRtspTrack *track);
  void ClearTracksLocked();
  void ClearSessionData();
  bool ArePreferencesDistinct() const;
  // After an exchange of the start timed out or was stopped, or the connection ended, the start
  // tries nothing more on the connection.
  bool IsStartGivenUp(RtspResultCode result) const;
  RtspResultCode SelectMedia();
  // After an attempt that set up some tracks and failed on a later one: the session identifier
  // the server gave goes, so that the next kind's first SETUP opens a session of its own (with
  // the old identifier every answer of the new session would be refused as a wrong session).
  void AbandonPartialSession();
  // What the host receives from the set-up tracks: the first track's bytes unchanged when it is
  // an MPEG transport stream, else the transport stream the session muxer makes of every
  // elementary-stream track.
  RtspResultCode CreateMuxing();

  // Worker steps (one pass of CurlWorker).
  void PickUpRequest(CRtspWorkerState &worker);
  RtspResultCode SendExchangeRequest(CRtspWorkerState &worker);
  RtspResultCode SendWhole(CRtspWorkerState &worker, const char *data, size_t length);
  void FlushOutput(CRtspWorkerState &worker);
  void CheckExchangeDeadline(CRtspWorkerState &worker);
  void ReceiveConnectionData(CRtspWorkerState &worker);
  // The bytes at the head of the session buffer, by their first byte: each Take... answers the
  // bytes it consumed, 0 while it waits for more.
  void ProcessConnectionBytes(CRtspWorkerState &worker);
  unsigned TakeConnectionMessage(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  unsigned TakeInterleavedFrame(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  void DeliverInterleavedFrame(CRtspWorkerState &worker, const unsigned char *data, unsigned frameLength);
  CRtspTrack *FindChannelTrack(unsigned channel) const;
  unsigned TakeResponse(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  unsigned TakeStrayResponse(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  void DropStrayResponse(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  unsigned SkipStrayBody(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  bool IsAnswerBehind(const CRtspWorkerState &worker, const unsigned char *data, unsigned length) const;
  bool IsJunkAfterSkip(CRtspWorkerState &worker, const unsigned char *data, unsigned length, unsigned frameLength, bool undecided);
  bool IsJunkInStep(CRtspWorkerState &worker, const unsigned char *data, unsigned length, unsigned frameLength);
  bool IsStreamFrameAhead(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  const bool *GetNegotiatedChannels(CRtspWorkerState &worker);
  unsigned TakeServerRequestOrSkip(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  unsigned SkipUnknownBytes(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  void CompleteExchange(CRtspWorkerState &worker, const unsigned char *data, unsigned length);
  void FailExchange(CRtspWorkerState &worker, const unsigned char *data, unsigned length, HRESULT parseResult);
  unsigned ReceiveUdpData(CRtspWorkerState &worker);
  void LogReceiveBuffer(CUdpServer *server, unsigned clientPort);
  HRESULT DrainSocketContext(CRtspWorkerState &worker, CRtspTrack *track, CSocketContext *context, unsigned &taken);
  void TakeDatagram(CRtspWorkerState &worker, CRtspTrack *track, const CIpAddress *localAddress, unsigned localPort,
                    const SOCKET_DATAGRAM &datagram, DWORD now);
  void NoteGoodbye(CRtspTrack *track, const CGoodbyeRtcpPacket *goodbye);
  // Hands one RTP packet of the track, in the order it is to be delivered, to what the host
  // receives, with the count of packets lost just before it; false when it cannot be taken (a
  // refused allocation). The caller holds the data mutex.
  bool DeliverRtpPacket(CRtspTrack *track, const CRtpPacket *packet, unsigned lostBefore);
  // The reception of the tracks' packets (RtspCurlInstanceReception.cpp): one RTP packet of the
  // collection to the track's receiver (taken out of the collection while the receiver holds it;
  // removed tells that nothing took its place); false when it was refused or could not be
  // delivered. The caller holds the data mutex.
  bool ReceiveRtpPacket(CRtspTrack *track, CBaseRtpPacketCollection *packets, unsigned index, bool isData, bool &removed);
  bool ReplaceHeldPacket(CBaseRtpPacketCollection *packets, unsigned index, CRtpPacket *packet);
  void ReceiveRtcpPacket(CRtspTrack *track, const CRtcpPacket *packet);
  void LogForeignPacket(CRtspTrack *track, const CRtpPacket *packet, const wchar_t *why);
  // Whether the packets of the track came on its data or its control channel or port.
  void RouteOf(const CRtspTrack *track, unsigned remotePort, unsigned localPort, bool &isData, bool &isControl) const;
  // Where the receiver reports of a UDP track go: the server's address of the datagram, from the
  // local address it arrived at.
  void LearnReportAddress(CRtspTrack *track, const CIpAddress *localAddress, const SOCKET_DATAGRAM &datagram);
  // When the packets being processed arrived: their arrival tick, else now.
  DWORD GetArrivalTicks() const;
  // A pass: releases what waited long enough, logs loss, sends the reports due; notes the next
  // deadline in the worker state.
  void ServeReception(CRtspWorkerState &worker);
  // The end of the stream or of the run: every held packet goes out. With goodbye (TEARDOWN): the
  // counts end, the last report and a BYE are sent, and the packets go on as before.
  void EndReception(CRtspWorkerState &worker, bool goodbye);
  void ReportReceptionLoss(CRtspTrack *track, unsigned index, DWORD now);
  void LogReceptionSummary();
  void SendReceiverReport(CRtspWorkerState &worker, CRtspTrack *track, DWORD now, bool goodbye);
  bool SendRtcp(CRtspWorkerState &worker, CRtspTrack *track, const unsigned char *octets, unsigned size);
  unsigned NextReportInterval(bool initial);
  // An RTCP sender report of the track's source: the NTP/RTP pair that places the track's times
  // on the session's clock. The caller holds the data mutex.
  void NoteSenderReport(CRtspTrack *track, unsigned ssrc, uint64_t ntpTimestamp, unsigned rtpTimestamp);
  // The end of the stream: what the depacketizers and the session muxer still hold goes to the
  // host. The caller holds the data mutex.
  void FlushDelivery();
  // Ends the session muxer's wait for sender reports once its time is over (a worker step).
  void ReleaseHeldUnits(CRtspWorkerState &worker);
  // Logs once how the tracks were placed on one clock, when the muxer's wait is over.
  void LogHoldEnd();
  // Moves what the session muxer wrote into the buffer the host drains, within its bound.
  bool AppendMuxed();
  unsigned IndexOfTrack(const CRtspTrack *track) const;
  bool IsEveryTrackGone() const;

public:
  // Whether the media description's first format is one this client delivers: an MPEG transport
  // stream (passed through) or an audio or video format a depacketizer takes. `description` names
  // the format for messages ("audio PCMU/8000"), `reason` says why it is not delivered.
  static bool IsMediaDeliverable(const CMediaDescription *media, std::wstring &description, std::wstring &reason);
  // The figures of a set-up track for the log (under the data mutex): RTP packets, access units
  // delivered and dropped (a track passed through counts its packets as units). False for an
  // unknown track.
  bool GetTrackFigures(unsigned track, uint64_t &packets, uint64_t &unitsDelivered, uint64_t &unitsDropped) const;
  // The format name the track is delivered as ("H264", "AAC", "MP2T"), or null when it is not
  // delivered (under the data mutex).
  const wchar_t *GetTrackFormat(unsigned track) const;

protected:
  void EndStreamIfDue(CRtspWorkerState &worker);
  void WaitForData(CRtspWorkerState &worker);
  void PauseForDatagrams(const CRtspWorkerState &worker, DWORD milliseconds);
  bool IsConnectionWaitable(const CRtspWorkerState &worker) const;
  unsigned CollectPollEntries(CRtspWorkerState &worker);
  DWORD GetWaitTime(const CRtspWorkerState &worker) const;
  void ReportDropCounts(CRtspWorkerState &worker, bool final);
  void EndWorkerRun(CRtspWorkerState &worker);

  // Keeping the session alive and answering the server's requests (RtspCurlInstanceLiveness.cpp).
  void StartKeepAlive();
  void StopKeepAlive();
  void ReportTrackBufferDrops(CRtspWorkerState &worker, DWORD now, bool final);
  // Ends the exchange and the media as out of memory after a pass was refused memory.
  void StopOnRefusal(CRtspWorkerState &worker);
  unsigned TakeServerRequest(CRtspWorkerState &worker, const unsigned char *data, unsigned length, bool &isRequest);
  void AnswerServerRequest(CRtspWorkerState &worker, const CRtspServerRequest &request);
  bool TakeKeepAliveAnswer(CRtspWorkerState &worker, const CRtspResponse *response, const unsigned char *data, unsigned length);
  void KeepSessionAlive(CRtspWorkerState &worker);
  void TakeKeepAliveSchedule(CRtspWorkerState &worker);
  void SendKeepAlive(CRtspWorkerState &worker, DWORD now);

  // What hands a track's released packets on to DeliverRtpPacket (RtspCurlInstanceReception.cpp).
  class CTrackOutput;

  CRtspDownloadRequest *rtspDownloadRequest = nullptr;
  CRtspDownloadResponse *rtspDownloadResponse = nullptr;

  // Answers the server's challenges with the credentials of the URL. Once the worker runs it is
  // used under the mutex only (the worker gives keep-alive requests their Authorization).
  CAuthenticator authenticator;
  wchar_t *userAgent = nullptr;
  // The aggregate control URL of the session, null without one.
  wchar_t *controlUrl = nullptr;
  // The URL the user gave, without user-info: credentials go only to its host and port.
  wchar_t *originalUrl = nullptr;
  // The resolved Location of the last redirect answer.
  wchar_t *redirectLocation = nullptr;
  // That answer in words ("302 Found to DESCRIBE").
  wchar_t *redirectAnswer = nullptr;
  // UDP brought nothing in this Initialize: the kind is not tried again.
  int udpNoDataTimeout = RTSP_UDP_NO_DATA_TIMEOUT_OFF;
  bool udpExcluded = false;
  int rtspState = RTSP_STATE_NONE;
  unsigned sameConnectionTcpPreference = RTSP_SAME_CONNECTION_TCP_PREFERENCE_DEFAULT_VALUE;
  unsigned multicastPreference = RTSP_MULTICAST_PREFERENCE_DEFAULT_VALUE;
  unsigned udpPreference = RTSP_UDP_PREFERENCE_DEFAULT_VALUE;
  unsigned tcpPreference = RTSP_TCP_PREFERENCE_DEFAULT_VALUE;
  unsigned firstClientPort = RTSP_FIRST_CLIENT_PORT_DEFAULT;
  unsigned clientPortRange = CLIENT_PORT_RANGE_DEFAULT;
  // The UDP client ports of the running negotiation: made by its first UDP attempt, it lists the
  // interfaces once for all the pairs it opens.
  std::unique_ptr<CClientPortAllocator> clientPorts;
  // Taken by the caller for its requests and by the worker for keep-alive requests.
  std::atomic<unsigned> sequenceNumber{1};
  wchar_t *sessionId = nullptr;

  // Keep-alive: the configured interval, the session timeout (seconds) of the last response that
  // named one, and whether the OPTIONS answer listed GET_PARAMETER.
  int keepAliveInterval = RTSP_KEEP_ALIVE_INTERVAL_AUTOMATIC;
  bool describeOnly = false;
  unsigned sessionTimeout = RTSP_KEEP_ALIVE_DEFAULT_SESSION_TIMEOUT;
  bool getParameterListed = false;
  // Handed from the caller to the worker under the mutex once PLAY succeeded: the pattern of the
  // keep-alive requests and their schedule; keepAliveReady tells the worker to take them.
  CRtspRequest *keepAliveRequest = nullptr;
  unsigned keepAliveIntervalMs = 0;
  bool keepAliveAutomatic = false;
  DWORD keepAliveStart = 0;
  std::atomic<bool> keepAliveReady{false};
  // Set under the mutex before the caller takes a CSeq for a request of its own after PLAY: no
  // keep-alive goes out after that, so CSeq numbers rise in the order the requests go out.
  bool keepAliveStopped = false;
  // The server closed the connection: there is nothing left to carry a TEARDOWN.
  std::atomic<bool> connectionClosedByServer{false};
  // The source of a track said goodbye; the worker then checks whether every track's did.
  std::atomic<bool> goodbyeReceived{false};

  // What the caller read from the connected handle before it let the worker in: the ports of both
  // ends (libcurl's result of reading them), the server's address and the connection's socket.
  RtspResultCode connectionInfoResult = RTSP_RESULT_OK;
  unsigned connectionRemotePort = 0;
  unsigned connectionLocalPort = 0;
  CPeerAddress serverAddress;
  SOCKET connectionSocket = INVALID_SOCKET;
  // Changes with every connection handed to the worker, so that its wait tells a new connection
  // from the old one even when both have the same descriptor number.
  uint64_t connectionSerial = 0;
  // Opened once the connection exists and the fields above are filled; until then the worker
  // leaves the easy handle alone.
  std::atomic<bool> connectionReady{false};

  // The stop: how long the TEARDOWN answer is waited for; the start was asked to stop (by any
  // thread); Initialize runs (its exchanges can be stopped); an exchange of the start got no
  // answer in time (the connection is given up: no TEARDOWN either); the worker saw the
  // connection end (closed or broken: nothing can carry a TEARDOWN).
  unsigned teardownTimeout = RTSP_TEARDOWN_TIMEOUT_DEFAULT;
  std::atomic<bool> startAborted{false};
  bool startRunning = false;
  bool connectionGivenUp = false;
  std::atomic<bool> connectionLost{false};

  // The reception: the configuration, the spare packets of the receivers (under the data mutex),
  // the channel of the interleaved frame whose packets are processed (RTSP_CHANNEL_NONE for a
  // datagram), the kinds of refused packets (each first case logged in full), the identity of the
  // receiver reports (the synchronisation source and CNAME of this client), and the state of the
  // generator that spreads the report intervals.
  unsigned reorderDelay = RTSP_REORDER_DELAY_DEFAULT;
  bool receiverReports = RTSP_RECEIVER_REPORTS_DEFAULT;
  CRtpPacketPool packetPool;
  unsigned deliveredChannel = RTSP_CHANNEL_NONE;
  // The tick the worker's packets being processed arrived at (one per read of the connection, the
  // system's arrival time of each datagram), when known.
  DWORD arrivalTicks = 0;
  bool arrivalKnown = false;
  CDropCounter wrongChannelPackets;
  CDropCounter foreignTypePackets;
  CDropCounter foreignSourcePackets;
  unsigned reportSource = 0;
  char canonicalName[64] = {};
  uint64_t randomState = 0;
  // Delivery: the media descriptions the start sets up (their indexes), and, unless the session
  // passes a transport stream through, the muxer of its tracks with each track's index in it
  // (UINT_MAX: not delivered) and the bytes one packet made. Under the data mutex.
  std::vector<unsigned> setupMedia;
  std::unique_ptr<CSessionMuxer> sessionMuxer;
  unsigned muxerTrackOf[RTSP_MAXIMUM_TRACKS] = {};
  CLinearBuffer muxed;
  // The end of the muxer's wait for sender reports was logged.
  bool muxerHoldLogged = false;
};
