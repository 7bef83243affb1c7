#pragma once

// The working state of one run of the engine's worker thread: the read buffer, the exchange the
// worker holds (its own copy of the request, the response it parses into, when it was sent), the
// error that stops media processing, reusable frame objects, the counters of dropped input, the
// keep-alive schedule, the bytes waiting to go out, and how the stream ended.

#include "platform/EventPoll.h"
#include "platform/Socket.h"
#include "rtp/InterleavedPacket.h"
#include "rtsp/RtspRequest.h"
#include "rtsp/RtspResponse.h"
#include "common/LinearBuffer.h"
#include "session/DropCounter.h"
#include "session/RtspKeepAlive.h"
#include "session/RtspUdpPace.h"

// One read of the RTSP connection.
constexpr unsigned RTSP_WORKER_RECEIVE_BUFFER_SIZE = 262144;
// A UDP datagram with the 4-octet frame header put in front must fit a frame's 16-bit length.
constexpr unsigned RTSP_WORKER_DATAGRAM_BUFFER_SIZE = 65535;
// Datagrams taken from a socket with one receive, each into a slot of its own with room for the
// frame header in front.
constexpr unsigned RTSP_WORKER_DATAGRAM_BATCH = 32;
// Datagrams taken from one socket per pass, so that a flood cannot hold the worker (and the data
// mutex) on one socket; the rest waits for the next pass, which comes after a short pause that
// lets the host take the data mutex.
constexpr unsigned RTSP_WORKER_DATAGRAMS_PER_PASS = 256;
// A keep-alive answer that does not end within this many buffered bytes is taken for garbage.
constexpr unsigned RTSP_WORKER_MAXIMUM_STRAY_RESPONSE = 1048576;
// The head of a response outside an exchange that has not ended within this many buffered bytes
// is taken for garbage.
constexpr unsigned RTSP_WORKER_MAXIMUM_STRAY_HEAD = 65536;
// Interleaved channels are one octet.
constexpr unsigned RTSP_WORKER_CHANNELS = 256;
// Sockets the worker waits on at most: its wake-up descriptor, the connection and every socket
// context (one per local address) of the two UDP servers of each track.
constexpr unsigned RTSP_WORKER_MAXIMUM_POLL_ENTRIES = 64;
// The longest wait of the worker when no socket is readable, no request is posted and no deadline
// it knows of comes sooner: what is checked once a second (counts of dropped input, the track
// buffers' drops) is checked that often while the stream is quiet.
constexpr DWORD RTSP_WORKER_MAXIMUM_WAIT_MS = 1000;
// The longest wait while the session muxer holds units for the tracks' sender reports: the worker
// looks that often whether their time is over (ReleaseHeldUnits), also when no packet comes.
constexpr DWORD RTSP_WORKER_HOLDING_WAIT_MS = 50;
// Answers and keep-alive requests that the connection has not taken yet; a server that sends
// requests without reading the answers gets no more answers beyond this.
constexpr unsigned RTSP_WORKER_MAXIMUM_PENDING_OUTPUT = 65536;
// The pause after a pass that was refused memory, so that a lasting shortage does not spin.
constexpr DWORD RTSP_WORKER_REFUSAL_PAUSE_MS = 10;
// How often the worker looks whether the track buffers dropped bytes, and reports them.
constexpr DWORD RTSP_WORKER_TRACK_DROP_REPORT_MS = 1000;
// Rounds of draining the UDP sockets at the end of the stream (each takes a pass's share).
constexpr unsigned RTSP_WORKER_FINAL_UDP_ROUNDS = 64;
// Received text logged in one line at most: a broken response or a request of the server may be
// followed by megabytes of media.
constexpr unsigned RTSP_WORKER_MAXIMUM_LOGGED_TEXT = 65536;
// Frames of a session without exactly one track are reported as a count once a minute: such a
// session drops every frame, and a line a second would say nothing new.
constexpr DWORD RTSP_WORKER_UNDELIVERABLE_REPORT_INTERVAL = 60000;

// Why the stream ended (the worker's run goes on until it is stopped, without media).
enum class RtspStreamEnd
{
  None,
  ConnectionClosed, // the server closed the RTSP connection
  Goodbye,          // RTCP BYE arrived for the source of every track
};

class CRtspWorkerState
{
public:
  CRtspWorkerState();
  ~CRtspWorkerState();
  CRtspWorkerState(const CRtspWorkerState &) = delete;
  CRtspWorkerState &operator=(const CRtspWorkerState &) = delete;

  bool HasExchange() const { return this->exchangeRequest != nullptr; }
  // Takes ownership of the worker's copies and records the start of the exchange.
  void StartExchange(CRtspRequest *request, CRtspResponse *response, DWORD now);
  // Drops the worker's copies; no exchange runs afterwards.
  void DropExchange();
  // The exchange has run longer than its request allows (a timeout of UINT_MAX has no limit).
  bool IsExchangeOverdue(DWORD now) const;

  unsigned char *receiveBuffer = nullptr;
  // RTSP_WORKER_DATAGRAM_BATCH slots of RTSP_WORKER_DATAGRAM_BUFFER_SIZE bytes, and the entries
  // of a batch receive pointing into them (past each slot's frame header).
  unsigned char *datagramBuffer = nullptr;
  SOCKET_DATAGRAM datagrams[RTSP_WORKER_DATAGRAM_BATCH] = {};
  CInterleavedPacket *frame = nullptr;
  CRtspResponse *strayResponse = nullptr;

  CRtspRequest *exchangeRequest = nullptr;
  CRtspResponse *exchangeResponse = nullptr;
  DWORD exchangeStart = 0;
  DWORD exchangeTimeout = 0;

  // 0, or the result code that stopped media processing for the rest of the run (27 when the
  // buffers cannot be had or bytes were lost, 26 when a UDP socket failed).
  int workerError = 0;
  // The connection ended (closed by the server or broken): it is not read or waited on again.
  bool connectionEnded = false;
  // Unknown bytes were just skipped: the "$" they ended at is trusted only when its channel is one
  // the session negotiated, its packet has an RTP or RTCP version octet, and the frame it
  // announces is followed by a plausible start (a frame on a negotiated channel, a response or a
  // request), so that a "$" in stray text cannot swallow the real frames behind it.
  bool resynchronising = false;
  // What is left of the announced body of a response outside an exchange whose head was dropped:
  // skipped, but only up to the next "$" that is trusted as above (the body may not be there).
  unsigned strayBodyLeft = 0;
  // The skipped body is at the start of a line (a response may start there).
  bool strayBodyStart = false;
  // The interleaved channels of the session's tracks, worked out when first needed in a pass (a
  // track without Transport answer, or no track at all, leaves every channel open).
  bool channelsKnown = false;
  // The source (RTP synchronisation source, RTCP sender) of the frames taken in step: a frame of
  // another source is checked against what follows it.
  bool sourceInStepKnown = false;
  unsigned sourceInStep = 0;
  bool negotiatedChannels[RTSP_WORKER_CHANNELS] = {};
  // A TEARDOWN went out: the server may close the connection now without that being a failure.
  bool teardownSent = false;
  // The stream is over: set once the last bytes received before its end were delivered.
  RtspStreamEnd streamEnd = RtspStreamEnd::None;
  // The end was seen in this pass and is declared at its end.
  RtspStreamEnd streamEnding = RtspStreamEnd::None;

  // Keep-alive requests and answers to the server's requests, in order, not yet taken by the
  // connection. A request of the caller goes out only after them.
  CLinearBuffer output;
  CRtspKeepAlive keepAlive;

  SOCKET_POLL_ENTRY pollEntries[RTSP_WORKER_MAXIMUM_POLL_ENTRIES] = {};
  // What tells each entry's socket from one opened later with the same descriptor number.
  uint64_t pollIdentities[RTSP_WORKER_MAXIMUM_POLL_ENTRIES] = {};
  // The wait over those sockets, registered once while they stay the same (a poll of them all
  // when it cannot be made).
  CEventPoll eventPoll;
  // The set holds the entries collected for this pass's wait.
  bool eventPollReady = false;
  // What the pass did, for the wait at its end: datagrams arrived (how many); a read of the connection filled
  // the receive buffer; a socket gave its full share of datagrams.
  bool udpReceived = false;
  unsigned udpTaken = 0; // datagrams the pass took
  unsigned udpTakenBytes = 0; // and their bytes
  // When the next pass after one that took datagrams comes.
  CRtspUdpPace udpPace;
  bool connectionSaturated = false;
  bool udpSaturated = false;
  // The pass's wait polled the sockets (the first pollCount entries hold what it found), so the
  // UDP pass reads only the sockets that had something.
  bool pollKnown = false;
  unsigned pollCount = 0;
  // The session muxer held units when the wait began (read with the sockets, under the mutex).
  bool muxerHolding = false;

  CDropCounter unparsableFrames;
  CDropCounter refusedFrames;
  CDropCounter undeliverableFrames{RTSP_WORKER_UNDELIVERABLE_REPORT_INTERVAL};
  CDropCounter unknownBytes;
  CDropCounter strayResponses;
  CDropCounter foreignDatagrams;
  CDropCounter badDatagrams;
  CDropCounter refusedAnswers;
  // The earliest tick by which the reception needs a pass again (a missing packet given up, a
  // receiver report due), as the last pass found it; none when nothing waits.
  bool hasReceptionDeadline = false;
  DWORD receptionDeadline = 0;
  // Keeps the earlier of the noted deadline and this one.
  void NoteReceptionDeadline(DWORD deadline);
  // Milliseconds the wait at the end of a pass may take at most so that the reception deadline
  // is kept: longest when there is none or it is further away, 0 when it has passed.
  unsigned GetReceptionWait(DWORD now, unsigned longest) const;

  // Bytes of the track buffers already reported as dropped, and when they were last looked at.
  uint64_t trackDropsReported = 0;
  DWORD trackDropsCheckedTicks = 0;
  // When the worker last looked whether the session muxer's held units are due.
  DWORD heldUnitsChecked = 0;
};
