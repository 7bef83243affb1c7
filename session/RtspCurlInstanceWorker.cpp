// The worker thread of the engine and the path of every received byte, top to bottom: the RTSP
// connection is read into the session buffer, where the head of the bytes is told apart by its
// first byte: "$" an interleaved frame, "RTSP/" a response (to the pending exchange, to a
// keep-alive, or a stray one), a request line a request of the server, anything else unknown
// bytes that are skipped up to a place where a frame, a response or a request may start. Every
// complete message of the buffer is taken in each pass. UDP datagrams are read from the tracks'
// sockets. The RTP payload of both goes to the track buffer, which the plug-in drains. Bad input
// is dropped, counted and reported (the first case in full, then counts at most once per
// interval); it never ends the stream. The worker also declares the end of the stream when the
// server closes the connection or says goodbye for every track's source.

#include "session/RtspCurlInstance.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "curl/HeaderLine.h"
#include "platform/Time.h"
#include "rtp/RtcpPacket.h"
#include "rtp/RtpPacket.h"
#include "rtp/SenderReportRtcpPacket.h"
#include "session/RtspWorkerState.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace
{
const wchar_t kWorkerName[] = L"CurlWorker()";
// The pause after a UDP pass that left datagrams waiting.
constexpr std::chrono::microseconds kSaturatedUdpPause(50);
const char kResponseStart[] = "RTSP/";
constexpr unsigned kResponseStartLength = 5;

// How long the worker waits for the data mutex when it looks for a request to pick up: a caller
// that holds it now gets it back soon, and the pass goes on with the connection meanwhile.
constexpr DWORD kPickUpLockWait = 10;
// A frame whose RTP or RTCP packet carries this version in its first two bits.
constexpr unsigned kPacketVersionShift = 6;
static_assert(RTP_PACKET_VERSION == RTCP_PACKET_VERSION);
// Where the source stands in a packet: the RTP synchronisation source, the RTCP sender.
constexpr unsigned kRtpSourceOffset = 8;
constexpr unsigned kRtcpSenderOffset = 4;

unsigned ReadFrameLength(const unsigned char *data)
{
  return INTERLEAVED_PACKET_HEADER_SIZE + ((static_cast<unsigned>(data[2]) << 8) | data[3]);
}

bool StartsAsResponse(const unsigned char *data, unsigned length)
{
  const unsigned compared = (length < kResponseStartLength) ? length : kResponseStartLength;
  return std::memcmp(data, kResponseStart, compared) == 0;
}

// Whether a "$" after bytes that were skipped starts a real frame: its channel is negotiated, its
// packet has an RTP or RTCP version octet, and what follows the frame starts a frame on a
// negotiated channel, a response or a request. Undecided while the bytes that tell are not here.
enum class FrameStart
{
  Trusted,
  Refused,
  Undecided,
};

FrameStart CheckFollower(const bool *channels, const unsigned char *data, unsigned length)
{
  if (length == 0)
    return FrameStart::Undecided;
  if (data[0] == INTERLEAVED_PACKET_MAGIC)
  {
    if (length < 2)
      return FrameStart::Undecided;
    return channels[data[1]] ? FrameStart::Trusted : FrameStart::Refused;
  }
  if (StartsAsResponse(data, length))
    return (length < kResponseStartLength) ? FrameStart::Undecided : FrameStart::Trusted;
  if (!IsRtspServerRequestStart(data, length))
    return FrameStart::Refused;
  // A request line is trusted once it has ended.
  return (std::memchr(data, '\n', length) != nullptr) ? FrameStart::Trusted : FrameStart::Undecided;
}

FrameStart CheckFrameStart(const bool *channels, const unsigned char *data, unsigned length)
{
  if (length < 2)
    return FrameStart::Undecided;
  if (!channels[data[1]])
    return FrameStart::Refused;
  if (length <= INTERLEAVED_PACKET_HEADER_SIZE)
    return FrameStart::Undecided;
  if ((data[INTERLEAVED_PACKET_HEADER_SIZE] >> kPacketVersionShift) != RTP_PACKET_VERSION)
    return FrameStart::Refused;
  const unsigned frameLength = ReadFrameLength(data);
  if (frameLength >= length)
    return FrameStart::Undecided;
  return CheckFollower(channels, data + frameLength, length - frameLength);
}

// The source of an RTP or RTCP packet of at least RTP_PACKET_HEADER_SIZE bytes.
unsigned ReadSource(const unsigned char *packet)
{
  const unsigned char *identifier = packet + (IsRtcpPacketType(packet[1]) ? kRtcpSenderOffset : kRtpSourceOffset);
  return (static_cast<unsigned>(identifier[0]) << 24) | (static_cast<unsigned>(identifier[1]) << 16) |
         (static_cast<unsigned>(identifier[2]) << 8) | identifier[3];
}

// A place where the connection's bytes may start again after bytes that are neither a response,
// a frame nor a request: a "$" that is not refused as a frame start, a request of the server at
// the start of a line, or "RTSP/" that is not the protocol word at the end of a request line
// (which follows a space).
bool IsResponseStartAt(const unsigned char *data, unsigned length, unsigned at)
{
  return StartsAsResponse(data + at, length - at) && (at == 0 || (data[at - 1] != ' ' && data[at - 1] != '\t'));
}

bool IsResynchronisationPoint(const bool *channels, const unsigned char *data, unsigned length, unsigned at)
{
  const unsigned available = length - at;
  if (data[at] == INTERLEAVED_PACKET_MAGIC)
    return CheckFrameStart(channels, data + at, available) != FrameStart::Refused;
  if (at > 0 && data[at - 1] == '\n' && IsRtspServerRequestStart(data + at, available))
    return true;
  return IsResponseStartAt(data, length, at);
}

// What the engine reads of a response head it does not take whole: where the head ends, its CSeq
// and its Content-Length (names in any case). False while the head has not ended.
struct ResponseHead
{
  unsigned length = 0;
  unsigned sequenceNumber = UINT32_MAX;
  unsigned contentLength = 0;
};

bool EqualsIgnoringCase(const unsigned char *text, unsigned length, const char *word)
{
  const size_t wordLength = std::strlen(word);
  if (length != wordLength)
    return false;
  for (unsigned i = 0; i < length; i++)
    if (std::tolower(text[i]) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

unsigned ReadDecimal(const unsigned char *text, unsigned length)
{
  uint64_t value = 0;
  unsigned digits = 0;
  for (; digits < length && text[digits] >= '0' && text[digits] <= '9'; digits++)
    value = (value * 10 + (text[digits] - '0') > UINT32_MAX) ? UINT32_MAX : value * 10 + (text[digits] - '0');
  return (digits == 0) ? UINT32_MAX : static_cast<unsigned>(value);
}

bool ReadResponseHead(const unsigned char *data, unsigned length, ResponseHead &head)
{
  unsigned at = 0;
  unsigned end = 0;
  unsigned next = 0;
  while (FindHeaderLineEnd(data, length, at, end, next))
  {
    if (end == at && at > 0)
    {
      head.length = next;
      return true;
    }
    const CHeaderLineSplit split = SplitHeaderLine(data + at, end - at);
    const unsigned char *value = data + at + split.valueStart;
    const unsigned valueLength = split.valueEnd - split.valueStart;
    if (split.hasColon && EqualsIgnoringCase(data + at, split.nameLength, "CSeq"))
      head.sequenceNumber = ReadDecimal(value, valueLength);
    else if (split.hasColon && EqualsIgnoringCase(data + at, split.nameLength, "Content-Length"))
      head.contentLength = (ReadDecimal(value, valueLength) == UINT32_MAX) ? 0 : ReadDecimal(value, valueLength);
    at = next;
  }
  return false;
}

// True when the wait before this pass found nothing on the socket: no receive is spent on it.
bool IsKnownIdle(const CRtspWorkerState &worker, SOCKET socket)
{
  for (unsigned i = 0; worker.pollKnown && i < worker.pollCount; i++)
    if (worker.pollEntries[i].socket == socket)
      return worker.pollEntries[i].returnedEvents == 0;
  return false;
}

// Calls visit(track, context) for every socket context of every UDP track, the data server's
// before the control server's; stops at the first visit that answers false.
template <typename TVisit> void ForEachUdpContext(CRtspTrackCollection *tracks, TVisit visit)
{
  for (unsigned i = 0; tracks != nullptr && i < tracks->Count(); i++)
  {
    CRtspTrack *track = tracks->ItemAt(i);
    if (track->GetDataServer() == nullptr || track->GetControlServer() == nullptr)
      continue;
    for (CUdpServer *server : {track->GetDataServer(), track->GetControlServer()})
    {
      CSocketContextCollection *contexts = server->GetServers();
      for (unsigned j = 0; contexts != nullptr && j < contexts->Count(); j++)
        if (!visit(track, contexts->ItemAt(j)))
          return;
    }
  }
}

// Waits on the pass's first `count` poll entries: with the set kept across passes, or with a
// poll of them all when that set cannot be made or registered. The set was brought up to date
// when the entries were collected, so the wait registers nothing.
HRESULT WaitOnSockets(CRtspWorkerState &worker, unsigned count, DWORD timeout, unsigned *ready)
{
  if (worker.eventPollReady && SUCCEEDED(worker.eventPoll.Wait(worker.pollEntries, worker.pollIdentities, count, timeout, ready)))
    return S_OK;
  return SocketPoll(worker.pollEntries, count, timeout, ready);
}

} // namespace

// ----- the worker loop -----

DWORD CRtspCurlInstance::CurlWorker()
{
  {
    CWideString url(MaskUrlPassword(this->downloadRequest != nullptr ? this->downloadRequest->GetUrl() : nullptr));
    LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: Start, url: '%s'", this->instanceName, kWorkerName, url.Get());
  }
  this->startTicks = GetTickCount();
  this->endTicks = 0;
  this->receivedBytes = 0;

  CRtspWorkerState worker;
  if (worker.receiveBuffer == nullptr || worker.datagramBuffer == nullptr || worker.frame == nullptr || worker.strayResponse == nullptr)
    worker.workerError = RTSP_RESULT_OUT_OF_MEMORY;

  while (!this->workerShouldExit)
  {
    // Nothing refused inside a pass may end the thread (or the host's process): the exchange and
    // the media end as out of memory, and the worker goes on until it is stopped.
    try
    {
      this->FlushOutput(worker);
      this->PickUpRequest(worker);
      this->CheckExchangeDeadline(worker);
      this->ReceiveConnectionData(worker);
      this->ReceiveUdpData(worker);
      this->ReleaseHeldUnits(worker);
      this->KeepSessionAlive(worker);
      this->EndStreamIfDue(worker);
      this->ReportDropCounts(worker, false);
      this->WaitForData(worker);
    }
    catch (...)
    {
      this->StopOnRefusal(worker);
    }
  }

  this->EndWorkerRun(worker);
  return 0;
}

void CRtspCurlInstance::StopOnRefusal(CRtspWorkerState &worker)
{
  {
    ScopedMutexLock lock(this->mutex);
    if (worker.HasExchange())
      this->rtspDownloadResponse->SetResultCode(RTSP_RESULT_OUT_OF_MEMORY);
    worker.DropExchange();
    worker.workerError = RTSP_RESULT_OUT_OF_MEMORY;
  }
  LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: out of memory: the exchange and the media are stopped", this->instanceName, kWorkerName);
  Sleep(RTSP_WORKER_REFUSAL_PAUSE_MS);
}

void CRtspCurlInstance::EndWorkerRun(CRtspWorkerState &worker)
{
  this->EndReception(worker, false);
  this->ReportDropCounts(worker, true);
  this->LogReceptionSummary();
  worker.DropExchange();
  if (worker.workerError != RTSP_RESULT_OK)
    this->ReportResult(LOGGER_LEVEL_ERROR, kWorkerName, L"error while sending, receiving or processing data", worker.workerError);
  {
    ScopedMutexLock lock(this->mutex);
    if (this->rtspDownloadResponse != nullptr)
      this->rtspDownloadResponse->SetResultCode(worker.workerError);
    CRtspTrackCollection *tracks = (this->rtspDownloadResponse != nullptr) ? this->rtspDownloadResponse->GetRtspTracks() : nullptr;
    ForEachUdpContext(tracks, [this](CRtspTrack *, CSocketContext *context) {
      const CIpAddress *address = context->GetIpAddress();
      const wchar_t *text = (address != nullptr && address->GetAddressString() != nullptr) ? address->GetAddressString() : L"unknown";
      LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: address: %s, port: %d, received bytes: %lld, sent bytes: %lld", this->instanceName,
          kWorkerName, text, (address != nullptr) ? static_cast<int>(address->GetPort()) : 0,
          static_cast<long long>(context->GetReceivedBytes()), static_cast<long long>(context->GetSentBytes()));
      return true;
    });
  }
  this->state = CURL_STATE_RECEIVED;
  this->endTicks = GetTickCount();
  LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: End", this->instanceName, kWorkerName);
}

// ----- requests -----

void CRtspCurlInstance::PickUpRequest(CRtspWorkerState &worker)
{
  ScopedMutexLock lock(this->mutex, kPickUpLockWait);
  if (!lock.IsLocked() || this->rtspDownloadResponse == nullptr)
    return;
  CRtspDownloadResponse *mailbox = this->rtspDownloadResponse;
  if (worker.HasExchange())
  {
    // The caller gave the exchange up (its start was stopped): its late answer becomes a stray
    // response, and the next request can be taken.
    const CRtspRequest *pending = mailbox->GetRtspRequest();
    const bool abandoned = mailbox->GetResultCode() != RTSP_RESULT_IN_PROGRESS || pending == nullptr ||
                           pending->GetSequenceNumber() != worker.exchangeRequest->GetSequenceNumber();
    if (!abandoned)
      return;
    worker.DropExchange();
  }
  if (mailbox->GetRtspRequest() == nullptr || mailbox->GetRtspResponse() != nullptr || mailbox->GetResultCode() != RTSP_RESULT_IN_PROGRESS)
    return;
  if (!this->connectionReady.load(std::memory_order_acquire) || worker.connectionEnded)
  {
    mailbox->SetResultCode(RTSP_RESULT_SEND_ERROR);
    return;
  }

  CRtspRequest *request = mailbox->GetRtspRequest()->Clone();
  CRtspResponse *response = new (std::nothrow) CRtspResponse();
  worker.StartExchange(request, response, GetTickCount());
  const RtspResultCode result = (request == nullptr || response == nullptr) ? RTSP_RESULT_OUT_OF_MEMORY : this->SendExchangeRequest(worker);
  if (result != RTSP_RESULT_IN_PROGRESS)
  {
    mailbox->SetResultCode(result);
    worker.DropExchange();
  }
}

RtspResultCode CRtspCurlInstance::SendExchangeRequest(CRtspWorkerState &worker)
{
  const wchar_t *text = worker.exchangeRequest->GetRequest();
  if (text != nullptr)
    this->LogMessageText(LOGGER_LEVEL_VERBOSE, kWorkerName, L"%s: %s: RTSP request:\n%s", text);
  CNarrowString narrow(WideToNarrow(text));
  if (narrow == nullptr)
    return RTSP_RESULT_OUT_OF_MEMORY;
  if (CompareStrings(worker.exchangeRequest->GetMethod(), L"TEARDOWN") == 0)
  {
    // The session's counts end here, and the server hears the last report and the goodbye
    // before the TEARDOWN.
    this->EndReception(worker, true);
    worker.teardownSent = true;
  }

  // What is queued (keep-alive requests, answers to the server) goes out first, in order.
  CLinearBuffer &output = worker.output;
  RtspResultCode result = this->SendWhole(worker, reinterpret_cast<const char *>(output.GetReadPosition()), output.OccupiedSize());
  output.Consume(output.OccupiedSize());
  if (result == RTSP_RESULT_IN_PROGRESS)
    result = this->SendWhole(worker, narrow.Get(), std::strlen(narrow));
  return result;
}

// libcurl may take a block in parts; the rest follows until the exchange's time is up.
RtspResultCode CRtspCurlInstance::SendWhole(CRtspWorkerState &worker, const char *data, size_t length)
{
  size_t sent = 0;
  while (sent < length)
  {
    size_t count = 0;
    const CURLcode code = curl_easy_send(this->curl, data + sent, length - sent, &count);
    if (code != CURLE_OK && code != CURLE_AGAIN)
      return code;
    sent += count;
    if (sent < length && code == CURLE_AGAIN)
    {
      if (worker.IsExchangeOverdue(GetTickCount()) || this->workerShouldExit)
        return RTSP_RESULT_TIMEOUT;
      Sleep(1);
    }
  }
  return RTSP_RESULT_IN_PROGRESS;
}

// Hands the connection what it takes of the queued bytes now, without waiting: the media must not
// wait for a server that reads slowly.
void CRtspCurlInstance::FlushOutput(CRtspWorkerState &worker)
{
  CLinearBuffer &output = worker.output;
  if (output.OccupiedSize() == 0)
    return;
  if (!this->connectionReady.load(std::memory_order_acquire) || worker.connectionEnded)
  {
    output.Consume(output.OccupiedSize());
    return;
  }
  size_t count = 0;
  const CURLcode code = curl_easy_send(this->curl, output.GetReadPosition(), output.OccupiedSize(), &count);
  if (code == CURLE_OK || code == CURLE_AGAIN)
  {
    output.Consume(static_cast<unsigned>(count));
    return;
  }
  // The connection is broken; the next read tells, and the queued bytes cannot go anywhere.
  this->ReportCurlError(LOGGER_LEVEL_WARNING, this->instanceName, kWorkerName, L"error while sending data to the RTSP server", code);
  output.Consume(output.OccupiedSize());
}

void CRtspCurlInstance::CheckExchangeDeadline(CRtspWorkerState &worker)
{
  if (!worker.IsExchangeOverdue(GetTickCount()))
    return;
  ScopedMutexLock lock(this->mutex);
  if (this->rtspDownloadResponse != nullptr && this->rtspDownloadResponse->GetResultCode() == RTSP_RESULT_IN_PROGRESS)
    this->rtspDownloadResponse->SetResultCode(RTSP_RESULT_TIMEOUT);
  worker.DropExchange();
}

// ----- the RTSP connection -----

void CRtspCurlInstance::ReceiveConnectionData(CRtspWorkerState &worker)
{
  if (!this->connectionReady.load(std::memory_order_acquire) || worker.connectionEnded || worker.receiveBuffer == nullptr)
    return;

  size_t count = 0;
  // When the wait found nothing on the connection a receive would only say so: its bytes are read
  // straight from the socket, nothing is held back above it. What the buffer still holds is looked
  // at all the same.
  CURLcode code = CURLE_AGAIN;
  if (!IsKnownIdle(worker, this->connectionSocket))
    code = curl_easy_recv(this->curl, worker.receiveBuffer, RTSP_WORKER_RECEIVE_BUFFER_SIZE, &count);
  if (code == CURLE_AGAIN)
  {
    code = CURLE_OK;
    count = 0;
  }
  else if (code == CURLE_OK && count == 0)
  {
    // A read of nothing from a readable connection: the server closed it, which ends the stream
    // (everything it sent before was taken in earlier passes).
    LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_MESSAGE_FORMAT, this->instanceName, kWorkerName, L"connection closed by the RTSP server");
    this->connectionClosedByServer = true;
    if (worker.streamEnding == RtspStreamEnd::None)
      worker.streamEnding = RtspStreamEnd::ConnectionClosed;
    code = CURLE_RECV_ERROR;
  }
  else if (code != CURLE_OK)
    this->ReportCurlError(LOGGER_LEVEL_ERROR, this->instanceName, kWorkerName, L"error while receiving data", code);

  ScopedMutexLock lock(this->mutex);
  if (this->rtspDownloadResponse == nullptr)
    return;
  if (code != CURLE_OK)
  {
    // The connection is over: a running exchange ends with the error (an outcome already posted
    // stays: the caller may not have read it yet), later requests fail at once, and the
    // connection is neither read nor waited on again (it would be readable for ever).
    worker.connectionEnded = true;
    this->connectionLost = true;
    if (worker.HasExchange() && this->rtspDownloadResponse->GetResultCode() == RTSP_RESULT_IN_PROGRESS)
      this->rtspDownloadResponse->SetResultCode(code);
    worker.DropExchange();
    return;
  }
  this->receivedBytes += count;
  if (count == RTSP_WORKER_RECEIVE_BUFFER_SIZE)
    worker.connectionSaturated = true;

  CLinearBuffer *buffer = this->rtspDownloadResponse->GetReceivedData();
  if (count == 0 && buffer->OccupiedSize() == 0)
    return;
  if (count > 0)
  {
    const unsigned appended = buffer->AppendGrowing(worker.receiveBuffer, static_cast<unsigned>(count));
    if (appended < count)
    {
      // Bytes lost from the connection: nothing after them can be trusted to line up.
      if (worker.HasExchange())
        this->rtspDownloadResponse->SetResultCode(RTSP_RESULT_OUT_OF_MEMORY);
      worker.DropExchange();
      worker.workerError = RTSP_RESULT_OUT_OF_MEMORY;
      return;
    }
  }
  this->ProcessConnectionBytes(worker);
}

void CRtspCurlInstance::ProcessConnectionBytes(CRtspWorkerState &worker)
{
  // The buffer is parsed in place; what was taken is dropped once, at the end of the pass.
  CLinearBuffer *buffer = this->rtspDownloadResponse->GetReceivedData();
  const unsigned char *data = buffer->GetReadPosition();
  const unsigned length = buffer->OccupiedSize();
  unsigned offset = 0;
  worker.channelsKnown = false;
  // The frames of one read arrived together: one tick for all of them.
  this->arrivalTicks = GetTickCount();
  this->arrivalKnown = true;
  while (offset < length)
  {
    const unsigned consumed = this->TakeConnectionMessage(worker, data + offset, length - offset);
    if (consumed == 0)
      break;
    offset += consumed;
  }
  this->arrivalKnown = false;
  buffer->Consume(offset);
}

unsigned CRtspCurlInstance::TakeConnectionMessage(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  if (worker.strayBodyLeft > 0)
    return this->SkipStrayBody(worker, data, length);
  if (data[0] == INTERLEAVED_PACKET_MAGIC)
    return this->TakeInterleavedFrame(worker, data, length);
  if (StartsAsResponse(data, length))
    return this->TakeResponse(worker, data, length);
  return this->TakeServerRequestOrSkip(worker, data, length);
}

// ----- interleaved frames -----

unsigned CRtspCurlInstance::TakeInterleavedFrame(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  if (length < INTERLEAVED_PACKET_HEADER_SIZE)
    return 0;
  const unsigned frameLength = ReadFrameLength(data);
  if (worker.resynchronising)
  {
    // After skipped bytes a "$" is trusted only when it starts a real frame, so that a "$" in
    // stray text cannot swallow the real frames behind it.
    const FrameStart start = CheckFrameStart(this->GetNegotiatedChannels(worker), data, length);
    if (start == FrameStart::Refused || this->IsJunkAfterSkip(worker, data, length, frameLength, start == FrameStart::Undecided))
      return this->SkipUnknownBytes(worker, data, length);
    if (start == FrameStart::Undecided)
      return 0;
    worker.resynchronising = false;
  }
  else if (this->IsJunkInStep(worker, data, length, frameLength))
    return this->SkipUnknownBytes(worker, data, length);
  else if (frameLength > length)
    return 0;
  if (worker.workerError == RTSP_RESULT_OK && worker.streamEnd == RtspStreamEnd::None)
  {
    // The reception tells the track's data channel from its control channel by this.
    this->deliveredChannel = data[1];
    this->DeliverInterleavedFrame(worker, data, frameLength);
    this->deliveredChannel = RTSP_CHANNEL_NONE;
  }
  return frameLength;
}

// After skipped bytes, a "$" that is not refused as a frame start is still junk when a response
// stands behind it while an answer is awaited (it would hold the answer back), or when it is not
// of the stream's source and a frame of the stream's source starts within the bytes it would
// take: the frames behind it are neither swallowed nor held back until its length has gathered.
bool CRtspCurlInstance::IsJunkAfterSkip(CRtspWorkerState &worker, const unsigned char *data, unsigned length, unsigned frameLength,
                                        bool undecided)
{
  if (undecided && this->IsAnswerBehind(worker, data, length))
    return true;
  if (!worker.sourceInStepKnown)
    return false;
  const unsigned covered = (frameLength < length) ? frameLength : length;
  if (covered >= INTERLEAVED_PACKET_HEADER_SIZE + RTP_PACKET_HEADER_SIZE && ReadSource(data + INTERLEAVED_PACKET_HEADER_SIZE) == worker.sourceInStep)
    return false;
  return this->IsStreamFrameAhead(worker, data, covered);
}

// In step with the stream a "$" is taken as a frame unless it is plainly junk: its channel is not
// negotiated, its packet has no RTP or RTCP version octet, or it comes from another source than
// the stream's (the RTP synchronisation source, the RTCP sender) and either the bytes after its
// frame start no frame, response or request, or, while the frame is not complete, a frame of the
// stream's own source or the awaited answer stands within it. For the frames of the stream's
// source all this costs a lookup and two compares.
bool CRtspCurlInstance::IsJunkInStep(CRtspWorkerState &worker, const unsigned char *data, unsigned length, unsigned frameLength)
{
  const bool *channels = this->GetNegotiatedChannels(worker);
  if (!channels[data[1]])
    return true;
  if (frameLength <= INTERLEAVED_PACKET_HEADER_SIZE || length <= INTERLEAVED_PACKET_HEADER_SIZE)
    return false;
  const unsigned char *packet = data + INTERLEAVED_PACKET_HEADER_SIZE;
  const bool badVersion = (packet[0] >> kPacketVersionShift) != RTP_PACKET_VERSION;
  const bool withSource = !badVersion && frameLength >= INTERLEAVED_PACKET_HEADER_SIZE + RTP_PACKET_HEADER_SIZE &&
                          length >= INTERLEAVED_PACKET_HEADER_SIZE + RTP_PACKET_HEADER_SIZE;
  const unsigned source = withSource ? ReadSource(packet) : 0;
  if (!badVersion && (!withSource || (worker.sourceInStepKnown && source == worker.sourceInStep)))
    return false;
  if (frameLength > length)
    return (worker.sourceInStepKnown || badVersion) && (this->IsAnswerBehind(worker, data, length) || this->IsStreamFrameAhead(worker, data, length));
  // Another source or a broken packet: junk unless a frame start follows it (a frame with a
  // broken packet is then dropped as such); a frame that cannot be told yet is taken without
  // becoming the stream's source.
  const FrameStart follower = (frameLength < length) ? CheckFollower(channels, data + frameLength, length - frameLength) : FrameStart::Undecided;
  if (follower == FrameStart::Refused && (worker.sourceInStepKnown || badVersion))
    return true;
  if (withSource && (follower == FrameStart::Trusted || !worker.sourceInStepKnown))
  {
    worker.sourceInStep = source;
    worker.sourceInStepKnown = true;
  }
  return false;
}

// A trusted frame of the stream's own source (of any source while none is known) starts within the
// bytes after the first one.
bool CRtspCurlInstance::IsStreamFrameAhead(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  const bool *channels = this->GetNegotiatedChannels(worker);
  for (unsigned at = 1; at + INTERLEAVED_PACKET_HEADER_SIZE + RTP_PACKET_HEADER_SIZE <= length; at++)
    if (data[at] == INTERLEAVED_PACKET_MAGIC &&
        (!worker.sourceInStepKnown || ReadSource(data + at + INTERLEAVED_PACKET_HEADER_SIZE) == worker.sourceInStep) &&
        CheckFrameStart(channels, data + at, length - at) == FrameStart::Trusted)
      return true;
  return false;
}

// A frame goes to the track whose interleaved channels hold its channel; in a session of one
// track, to that track whatever channel the server uses.
void CRtspCurlInstance::DeliverInterleavedFrame(CRtspWorkerState &worker, const unsigned char *data, unsigned frameLength)
{
  const HRESULT parsed = worker.frame->Parse(data, frameLength);
  if (parsed <= 0)
  {
    if (worker.unparsableFrames.Add(GetTickCount()))
      LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: error while parsing interleaved packet data: 0x%08X, frame dropped (channel %u, %u bytes)",
          this->instanceName, kWorkerName, static_cast<unsigned>(parsed), static_cast<unsigned>(data[1]), frameLength);
    return;
  }

  CRtspTrack *track = this->FindChannelTrack(worker.frame->GetChannel());
  if (track == nullptr)
  {
    if (worker.undeliverableFrames.Add(GetTickCount()))
      LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: interleaved frame dropped: no track has channel %u", this->instanceName,
          kWorkerName, worker.frame->GetChannel());
    return;
  }
  if (!this->ProcessReceivedPackets(track, track->GetServerControlPort(), track->GetClientControlPort(), worker.frame->GetPackets()))
  {
    if (worker.refusedFrames.Add(GetTickCount()))
      LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: interleaved frame dropped: its packets were refused (channel %u, %u bytes)",
          this->instanceName, kWorkerName, worker.frame->GetChannel(), frameLength);
  }
}

CRtspTrack *CRtspCurlInstance::FindChannelTrack(unsigned channel) const
{
  CRtspTrackCollection *tracks = this->rtspDownloadResponse->GetRtspTracks();
  const unsigned count = (tracks != nullptr) ? tracks->Count() : 0;
  if (count == 1)
    return tracks->ItemAt(0);
  for (unsigned i = 0; i < count; i++)
  {
    const CRtspTransportResponseHeader *transport = tracks->ItemAt(i)->GetTransportResponseHeader();
    if (transport != nullptr && transport->IsInterleaved() && channel >= transport->GetMinInterleavedChannel() &&
        channel <= transport->GetMaxInterleavedChannel())
      return tracks->ItemAt(i);
  }
  return nullptr;
}

// While a request awaits its answer, a response behind a "$" that is not trusted yet is taken for
// what it is: the "$" is junk that would hold the answer back.
bool CRtspCurlInstance::IsAnswerBehind(const CRtspWorkerState &worker, const unsigned char *data, unsigned length) const
{
  if (!worker.HasExchange() || this->rtspDownloadResponse->GetResultCode() != RTSP_RESULT_IN_PROGRESS)
    return false;
  for (unsigned at = 1; at + kResponseStartLength <= length; at++)
    if (data[at] == kResponseStart[0] && IsResponseStartAt(data, length, at))
      return true;
  return false;
}

// ----- responses -----

// The answer of the pending exchange, or of a keep-alive; anything else is a stray response.
unsigned CRtspCurlInstance::TakeResponse(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  const bool awaitingResponse = worker.HasExchange() && this->rtspDownloadResponse->GetResultCode() == RTSP_RESULT_IN_PROGRESS;
  if (!awaitingResponse)
    return this->TakeStrayResponse(worker, data, length);
  const HRESULT parsed = worker.exchangeResponse->Parse(data, length);
  if (parsed > 0)
  {
    if (!this->TakeKeepAliveAnswer(worker, worker.exchangeResponse, data, static_cast<unsigned>(parsed)))
      this->CompleteExchange(worker, data, static_cast<unsigned>(parsed));
    return static_cast<unsigned>(parsed);
  }
  if (parsed == RTSP_RESPONSE_MORE_DATA)
    return 0;
  // The exchange is over; its broken answer is taken like any other stray text.
  if (parsed != 0)
    this->FailExchange(worker, data, length, parsed);
  return this->TakeStrayResponse(worker, data, length);
}

void CRtspCurlInstance::CompleteExchange(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  this->LogReceivedText(LOGGER_LEVEL_VERBOSE, kWorkerName, L"%s: %s: RTSP response:\n%s", data, length);
  if (this->rtspDownloadResponse->SetRtspResponse(worker.exchangeResponse) == nullptr)
    this->rtspDownloadResponse->SetResultCode(RTSP_RESULT_OUT_OF_MEMORY);
  else
  {
    this->rtspDownloadResponse->SetResponseCode(worker.exchangeResponse->GetStatusCode());
    this->rtspDownloadResponse->SetResultCode(RTSP_RESULT_OK);
  }
  worker.DropExchange();
}

void CRtspCurlInstance::FailExchange(CRtspWorkerState &worker, const unsigned char *data, unsigned length, HRESULT parseResult)
{
  // The buffered text, but not megabytes of media that may follow the broken response.
  const unsigned logged = (length < RTSP_WORKER_MAXIMUM_LOGGED_TEXT) ? length : RTSP_WORKER_MAXIMUM_LOGGED_TEXT;
  this->LogReceivedText(LOGGER_LEVEL_WARNING, kWorkerName, L"%s: %s: RTSP response:\n%s", data, logged);
  if (parseResult == RTSP_RESPONSE_TOO_LARGE)
    LOG(this->logger, LOGGER_LEVEL_ERROR,
        L"%s: %s: RTSP answer too large: a header block above %u bytes, a body above %u bytes or a Session identifier above %u characters",
        this->instanceName, kWorkerName, RTSP_RESPONSE_MAXIMUM_HEADER_BLOCK, RTSP_RESPONSE_MAXIMUM_BODY, RTSP_RESPONSE_MAXIMUM_SESSION_ID);
  this->rtspDownloadResponse->SetResultCode(RTSP_RESULT_RECEIVE_ERROR);
  this->rtspDownloadResponse->SetResponseCode(static_cast<unsigned>(parseResult));
  worker.DropExchange();
}

// A response outside an exchange: the answer to a keep-alive, or a stray one, such as the late
// answer to a request that timed out. Only what can be the head of a response is read as one (a
// cheap look first, line by line). A stray response that announces a body is dropped as soon as
// its head has ended, and the body is skipped only as far as it is really there (SkipStrayBody),
// so that a head with a large Content-Length cannot hold the media back.
unsigned CRtspCurlInstance::TakeStrayResponse(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  if (length < kResponseStartLength)
    return 0;
  if (!IsRtspHeadPlausible(data, length))
    return this->TakeServerRequestOrSkip(worker, data, length);
  ResponseHead head;
  if (!ReadResponseHead(data, length, head))
    return (length < RTSP_WORKER_MAXIMUM_STRAY_HEAD) ? 0 : this->TakeServerRequestOrSkip(worker, data, length);

  // A response without body, and the answer to a keep-alive (awaited, its body small), are taken
  // whole; one that cannot be parsed is unknown bytes.
  if (head.contentLength == 0 || worker.keepAlive.IsAwaiting(head.sequenceNumber))
  {
    const HRESULT parsed = worker.strayResponse->Parse(data, length);
    if (parsed > 0 && this->TakeKeepAliveAnswer(worker, worker.strayResponse, data, static_cast<unsigned>(parsed)))
      return static_cast<unsigned>(parsed);
    if (parsed > 0)
    {
      this->DropStrayResponse(worker, data, static_cast<unsigned>(parsed));
      return static_cast<unsigned>(parsed);
    }
    if (parsed == RTSP_RESPONSE_MORE_DATA && length < RTSP_WORKER_MAXIMUM_STRAY_RESPONSE)
      return 0;
    return this->TakeServerRequestOrSkip(worker, data, length);
  }
  this->DropStrayResponse(worker, data, head.length);
  worker.strayBodyLeft = head.contentLength;
  worker.strayBodyStart = true;
  return head.length;
}

void CRtspCurlInstance::DropStrayResponse(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  if (worker.strayResponses.Add(GetTickCount()))
    this->LogReceivedText(LOGGER_LEVEL_WARNING, kWorkerName, L"%s: %s: RTSP response outside of an exchange dropped:\n%s", data,
                          (length < RTSP_WORKER_MAXIMUM_LOGGED_TEXT) ? length : RTSP_WORKER_MAXIMUM_LOGGED_TEXT);
}

// The body of a dropped stray response, up to its announced length or the first "$" that starts a
// real frame or response at the start of a line, whichever comes first: a body that was never
// sent costs no media and hides no answer.
unsigned CRtspCurlInstance::SkipStrayBody(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  const bool *channels = this->GetNegotiatedChannels(worker);
  const unsigned limit = (worker.strayBodyLeft < length) ? worker.strayBodyLeft : length;
  unsigned skipped = 0;
  for (; skipped < limit; skipped++)
  {
    const bool lineStart = (skipped == 0) ? worker.strayBodyStart : data[skipped - 1] == '\n';
    if (lineStart && data[skipped] == kResponseStart[0])
    {
      if (length - skipped < kResponseStartLength && StartsAsResponse(data + skipped, length - skipped))
        break;
      if (StartsAsResponse(data + skipped, length - skipped))
      {
        worker.strayBodyLeft = 0;
        return skipped;
      }
    }
    if (data[skipped] != INTERLEAVED_PACKET_MAGIC)
      continue;
    const FrameStart start = CheckFrameStart(channels, data + skipped, length - skipped);
    if (start == FrameStart::Trusted)
    {
      worker.strayBodyLeft = 0;
      return skipped;
    }
    if (start == FrameStart::Undecided)
      break;
  }
  if (skipped > 0)
    worker.strayBodyStart = data[skipped - 1] == '\n';
  worker.strayBodyLeft -= skipped;
  return skipped;
}

// ----- unknown bytes -----

// The interleaved channels of the tracks' Transport answers, for telling real frames from a "$"
// in junk. A track without Transport answer, or a session without tracks yet, leaves every
// channel open.
const bool *CRtspCurlInstance::GetNegotiatedChannels(CRtspWorkerState &worker)
{
  if (worker.channelsKnown)
    return worker.negotiatedChannels;
  worker.channelsKnown = true;
  const CRtspTrackCollection *tracks = this->rtspDownloadResponse->GetRtspTracks();
  bool open = (tracks == nullptr || tracks->Count() == 0);
  std::memset(worker.negotiatedChannels, 0, sizeof(worker.negotiatedChannels));
  for (unsigned i = 0; !open && i < tracks->Count(); i++)
  {
    const CRtspTransportResponseHeader *transport = tracks->ItemAt(i)->GetTransportResponseHeader();
    open = (transport == nullptr);
    if (open || !transport->IsInterleaved())
      continue;
    for (unsigned channel = transport->GetMinInterleavedChannel();
         channel <= transport->GetMaxInterleavedChannel() && channel < RTSP_WORKER_CHANNELS; channel++)
      worker.negotiatedChannels[channel] = true;
  }
  if (open)
    std::memset(worker.negotiatedChannels, 1, sizeof(worker.negotiatedChannels));
  return worker.negotiatedChannels;
}

unsigned CRtspCurlInstance::TakeServerRequestOrSkip(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  bool isRequest = false;
  const unsigned taken = this->TakeServerRequest(worker, data, length, isRequest);
  return isRequest ? taken : this->SkipUnknownBytes(worker, data, length);
}

// Bytes that are neither a frame, a response nor a request are dropped up to the next place where
// one of them may start.
unsigned CRtspCurlInstance::SkipUnknownBytes(CRtspWorkerState &worker, const unsigned char *data, unsigned length)
{
  const bool *channels = this->GetNegotiatedChannels(worker);
  unsigned skipped = 1;
  while (skipped < length && !IsResynchronisationPoint(channels, data, length, skipped))
    skipped++;
  if (worker.unknownBytes.Add(GetTickCount()))
    LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: not interleaved packet and also not RTSP response, %u bytes dropped",
        this->instanceName, kWorkerName, skipped);
  worker.resynchronising = true;
  return skipped;
}

// ----- end of the stream -----

bool CRtspCurlInstance::IsEveryTrackGone() const
{
  const CRtspTrackCollection *tracks = (this->rtspDownloadResponse != nullptr) ? this->rtspDownloadResponse->GetRtspTracks() : nullptr;
  if (tracks == nullptr || tracks->Count() == 0)
    return false;
  for (unsigned i = 0; i < tracks->Count(); i++)
    if (!tracks->ItemAt(i)->IsSourceGone())
      return false;
  return true;
}

// Once the server closed the connection or every track's source said goodbye, what was received
// before is delivered (the datagrams still waiting in the sockets too), and then the stream is
// over: the base state becomes 4, which the plug-in reports as the end of the stream. The worker
// goes on without media until it is stopped, so that a TEARDOWN can still be carried.
void CRtspCurlInstance::EndStreamIfDue(CRtspWorkerState &worker)
{
  if (worker.streamEnd != RtspStreamEnd::None)
    return;
  if (worker.streamEnding == RtspStreamEnd::None && this->goodbyeReceived.load(std::memory_order_relaxed) && this->goodbyeReceived.exchange(false))
  {
    ScopedMutexLock lock(this->mutex);
    if (this->IsEveryTrackGone())
      worker.streamEnding = RtspStreamEnd::Goodbye;
  }
  if (worker.streamEnding == RtspStreamEnd::None)
    return;

  for (unsigned round = 0; round < RTSP_WORKER_FINAL_UDP_ROUNDS && this->ReceiveUdpData(worker) > 0; round++)
    ;
  {
    ScopedMutexLock lock(this->mutex);
    // The packets held for reordering go to the delivery first, then what it holds to the host.
    this->EndReception(worker, false);
    this->FlushDelivery();
  }
  worker.streamEnd = worker.streamEnding;
  worker.keepAlive.Stop();
  LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: end of stream: %s", this->instanceName, kWorkerName,
      (worker.streamEnd == RtspStreamEnd::Goodbye) ? L"RTCP BYE for the source of every track" : L"connection closed by the RTSP server");
  this->state = CURL_STATE_RECEIVED;
}

// ----- packets to the track -----

// RTP goes to the track's reception only from its data channel or port, RTCP only from its control
// channel or port; the reception hands the RTP packets on in sequence order (see
// RtspCurlInstanceReception.cpp). An RTP packet the reception keeps leaves the collection.
bool CRtspCurlInstance::ProcessReceivedPackets(CRtspTrack *track, unsigned remotePort, unsigned localPort, CBaseRtpPacketCollection *packets)
{
  if (track == nullptr || packets == nullptr || this->rtspDownloadResponse == nullptr)
    return false;
  const CRtspTrackCollection *tracks = this->rtspDownloadResponse->GetRtspTracks();
  bool result = packets->Count() > 0 && tracks != nullptr && tracks->Count() > 0;
  bool isData = false;
  bool isControl = false;
  this->RouteOf(track, remotePort, localPort, isData, isControl);

  for (unsigned i = 0; result && i < packets->Count();)
  {
    const CBaseRtpPacket *packet = packets->ItemAt(i);
    // Only the RTP classes parse to the RTP base type: a cheaper type test than a dynamic cast.
    if (packet->GetBaseType() == BASE_RTP_PACKET_TYPE_RTP)
    {
      bool removed = false;
      result = this->ReceiveRtpPacket(track, packets, i, isData, removed);
      i += removed ? 0 : 1;
      continue;
    }
    const CRtcpPacket *rtcp = dynamic_cast<const CRtcpPacket *>(packet);
    result = (rtcp != nullptr) && isControl;
    const CSenderReportRtcpPacket *report = result ? dynamic_cast<const CSenderReportRtcpPacket *>(rtcp) : nullptr;
    if (report != nullptr)
      this->NoteSenderReport(track, report->GetSynchronizationSourceIdentifier(), report->GetNtpTimestamp(), report->GetRtpTimestamp());
    if (result)
      this->ReceiveRtcpPacket(track, rtcp);
    else if (track->GetReception().IsReady())
      track->GetReception().GetReceiver().CountForeign();
    i++;
  }
  return result;
}

void CRtspCurlInstance::NoteGoodbye(CRtspTrack *track, const CGoodbyeRtcpPacket *goodbye)
{
  const CIdentifierCollection *identifiers = (goodbye != nullptr) ? goodbye->GetIdentifiers() : nullptr;
  for (unsigned i = 0; identifiers != nullptr && i < identifiers->Count(); i++)
  {
    const unsigned identifier = identifiers->ItemAt(i)->GetIdentifier();
    if (track->IsSourceGone() || !track->IsSource(identifier))
      continue;
    track->SetSourceGone();
    this->goodbyeReceived = true;
    const wchar_t *reason = (goodbye->GetReason() != nullptr) ? goodbye->GetReason() : L"";
    LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: RTCP BYE for the source 0x%08X of track '%s' ('%s')", this->instanceName, kWorkerName,
        identifier, (track->GetTrackUrl() != nullptr) ? track->GetTrackUrl() : L"", reason);
  }
}

// ----- UDP tracks -----

unsigned CRtspCurlInstance::ReceiveUdpData(CRtspWorkerState &worker)
{
  if (worker.workerError != RTSP_RESULT_OK || worker.streamEnd != RtspStreamEnd::None)
  {
    worker.hasReceptionDeadline = false;
    return 0;
  }
  unsigned taken = 0;
  ScopedMutexLock lock(this->mutex);
  CRtspTrackCollection *tracks = (this->rtspDownloadResponse != nullptr) ? this->rtspDownloadResponse->GetRtspTracks() : nullptr;
  ForEachUdpContext(tracks, [this, &worker, &taken](CRtspTrack *track, CSocketContext *context) {
    if (IsKnownIdle(worker, context->GetSocket()))
      return true;
    const HRESULT result = this->DrainSocketContext(worker, track, context, taken);
    if (SUCCEEDED(result))
      return true;
    LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: error while receiving data: 0x%08X", this->instanceName, kWorkerName,
        static_cast<unsigned>(result));
    worker.workerError = RTSP_RESULT_UDP_ERROR;
    return false;
  });
  worker.pollKnown = false;
  // In the same hold of the data mutex: what waited long enough goes out, reports are sent.
  this->ServeReception(worker);
  return taken;
}

// Takes the waiting datagrams of one socket in batches, one receive each, up to a pass's share.
HRESULT CRtspCurlInstance::DrainSocketContext(CRtspWorkerState &worker, CRtspTrack *track, CSocketContext *context, unsigned &taken)
{
  const CIpAddress *localAddress = context->GetIpAddress();
  const unsigned localPort = (localAddress != nullptr) ? localAddress->GetPort() : 0;
  unsigned drained = 0;
  while (drained < RTSP_WORKER_DATAGRAMS_PER_PASS)
  {
    const unsigned left = RTSP_WORKER_DATAGRAMS_PER_PASS - drained;
    const unsigned wanted = (left < RTSP_WORKER_DATAGRAM_BATCH) ? left : RTSP_WORKER_DATAGRAM_BATCH;
    unsigned count = 0;
    const HRESULT result = context->ReceiveBatch(worker.datagrams, wanted, &count);
    if (result == HRESULT_FROM_WIN32(WSAEWOULDBLOCK))
      return S_OK;
    if (FAILED(result))
      return result;
    const DWORD now = GetTickCount();
    this->arrivalKnown = true;
    for (unsigned i = 0; i < count; i++)
    {
      // The datagram may have waited in the socket's buffer since it came (the reads are paced).
      this->arrivalTicks = worker.datagrams[i].arrivalKnown ? worker.datagrams[i].arrivalTicks : now;
      this->TakeDatagram(worker, track, localAddress, localPort, worker.datagrams[i], now);
      worker.udpTakenBytes += worker.datagrams[i].received;
    }
    this->arrivalKnown = false;
    drained += count;
    taken += count;
    worker.udpReceived = worker.udpReceived || count > 0;
    worker.udpTaken += count;
    // A batch that is not full emptied the socket: no receive is spent on finding that out.
    if (count < wanted)
      return S_OK;
  }
  worker.udpSaturated = true;
  return S_OK;
}

void CRtspCurlInstance::TakeDatagram(CRtspWorkerState &worker, CRtspTrack *track, const CIpAddress *localAddress, unsigned localPort,
                                     const SOCKET_DATAGRAM &datagram, DWORD now)
{
  if (datagram.truncated)
  {
    // Larger than any frame can carry: one bad datagram, not a broken socket.
    if (worker.badDatagrams.Add(now))
      LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: UDP datagram dropped: larger than %u bytes, on local port %u", this->instanceName,
          kWorkerName, RTSP_WORKER_DATAGRAM_BUFFER_SIZE - INTERLEAVED_PACKET_HEADER_SIZE, localPort);
    return;
  }
  CPeerAddress sender;
  const bool known = datagram.addressLength > 0 && sender.SetFromSocketAddress(datagram.address, datagram.addressLength);
  const unsigned senderPort = known ? SocketAddressGetPort(datagram.address, datagram.addressLength) : 0;
  const bool fromServer = known && sender.IsSameAddress(this->serverAddress) &&
                          (track->IsDataPorts(senderPort, localPort) || track->IsControlPorts(senderPort, localPort));
  if (!fromServer)
  {
    if (worker.foreignDatagrams.Add(now))
    {
      // The sender's printable form is made only for the line that is logged.
      const CIpAddress address(datagram.addressLength, datagram.address);
      const wchar_t *text = (address.GetAddressString() != nullptr) ? address.GetAddressString() : L"unknown";
      LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: UDP datagram dropped: from unexpected sender %s on local port %u", this->instanceName,
          kWorkerName, text, localPort);
    }
    return;
  }

  this->LearnReportAddress(track, localAddress, datagram);
  unsigned char *frame = static_cast<unsigned char *>(datagram.buffer) - INTERLEAVED_PACKET_HEADER_SIZE;
  const unsigned received = datagram.received;
  frame[0] = INTERLEAVED_PACKET_MAGIC;
  frame[1] = 0;
  frame[2] = static_cast<unsigned char>(received >> 8);
  frame[3] = static_cast<unsigned char>(received);
  const HRESULT parsed = worker.frame->Parse(frame, received + INTERLEAVED_PACKET_HEADER_SIZE);
  if (parsed <= 0 || !this->ProcessReceivedPackets(track, senderPort, localPort, worker.frame->GetPackets()))
  {
    if (worker.badDatagrams.Add(now))
      LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: UDP datagram dropped: cannot be parsed or refused (0x%08X, port %u to local port %u, %u bytes)",
          this->instanceName, kWorkerName, static_cast<unsigned>(parsed <= 0 ? parsed : E_FAIL), senderPort, localPort, received);
  }
}

// ----- waiting -----

// Milliseconds the worker may sleep when nothing is readable: until the earliest deadline it
// knows (the running exchange's time-out, the keep-alive schedule, the end of the session muxer's
// hold), at most
// RTSP_WORKER_MAXIMUM_WAIT_MS; 1 ms while bytes wait to go out (the connection takes them as it
// can) and when no wake-up descriptor exists (a posted request would not end the wait).
DWORD CRtspCurlInstance::GetWaitTime(const CRtspWorkerState &worker) const
{
  if (!this->workerWake.IsValid() || worker.output.OccupiedSize() > 0)
    return 1;
  const DWORD now = GetTickCount();
  DWORD wait = RTSP_WORKER_MAXIMUM_WAIT_MS;
  if (worker.HasExchange() && worker.exchangeTimeout != UINT32_MAX)
  {
    const DWORD elapsed = now - worker.exchangeStart;
    // CheckExchangeDeadline ends the exchange once the elapsed time passes its time-out.
    const DWORD left = (elapsed > worker.exchangeTimeout) ? 0 : worker.exchangeTimeout - elapsed + 1;
    wait = (left < wait) ? left : wait;
  }
  const unsigned keepAlive = worker.keepAlive.GetTimeToNextEvent(now, !worker.HasExchange());
  wait = (keepAlive < wait) ? keepAlive : wait;
  if (worker.muxerHolding && RTSP_WORKER_HOLDING_WAIT_MS < wait)
    wait = RTSP_WORKER_HOLDING_WAIT_MS;
  // Never past the reception's next deadline (a missing packet given up, a report due).
  wait = worker.GetReceptionWait(now, wait);
  // The schedule the caller handed over is taken in the next pass.
  if (!worker.keepAlive.IsActive() && this->keepAliveReady.load(std::memory_order_acquire))
    wait = 0;
  return wait;
}

// The worker sleeps until a socket it reads is readable, the caller posts a request or stops it
// (the wake-up descriptor), or its next deadline; it never polls at a fixed period.
void CRtspCurlInstance::WaitForData(CRtspWorkerState &worker)
{
  const unsigned udpTaken = worker.udpTaken;
  const unsigned udpTakenBytes = worker.udpTakenBytes;
  const bool connectionSaturated = worker.connectionSaturated;
  const bool udpSaturated = worker.udpSaturated;
  worker.udpReceived = worker.connectionSaturated = worker.udpSaturated = false;
  worker.udpTaken = worker.udpTakenBytes = 0;
  worker.pollKnown = false;
  // More is waiting. The connection is read without the data mutex, so the host gets its turn
  // then; the UDP pass holds the mutex throughout, so a short pause lets the host in before the
  // next one.
  if (udpSaturated)
  {
    std::this_thread::sleep_for(kSaturatedUdpPause);
    return;
  }
  if (connectionSaturated)
    return;
  // After a pass that took datagrams, the next pass comes a little later: the UDP sockets' large
  // buffers hold what arrives meanwhile and the pass takes it at once. This saves a wake-up, a pass
  // and its system calls for nearly every datagram or burst. The connection is not left unread
  // like that: TCP sizes its window by how fast the reader takes the bytes, and a reader that
  // pauses gets a small one; it ends the pause, as the caller's requests do.
  // The wait after the pause only looks (it does not wait), so that the pass reads only the
  // sockets that have datagrams.
  const DWORD pause = worker.udpPace.Next(udpTaken, udpTakenBytes, GetTickCount());
  if (pause > 0)
    this->PauseForDatagrams(worker, pause);

  const unsigned count = this->CollectPollEntries(worker);
  // A blind sleep of 1 ms when there is nothing to wait on or the wait fails.
  unsigned ready = 0;
  worker.pollKnown = count > 0 && SUCCEEDED(WaitOnSockets(worker, count, (pause > 0) ? 0 : this->GetWaitTime(worker), &ready));
  worker.pollCount = count;
  if (!worker.pollKnown && pause == 0)
    Sleep(1);
  // The signals so far are taken: the pass that follows looks at everything they may stand for.
  if (this->workerWake.IsValid() && worker.pollKnown && worker.pollEntries[0].returnedEvents != 0)
    this->workerWake.Clear();
}

// Sleeps up to `milliseconds` (never past the next deadline) while the UDP sockets gather
// datagrams; a request of the caller or bytes on the connection end it at once.
void CRtspCurlInstance::PauseForDatagrams(const CRtspWorkerState &worker, DWORD milliseconds)
{
  const DWORD deadline = this->GetWaitTime(worker);
  const DWORD pause = (deadline < milliseconds) ? deadline : milliseconds;
  if (pause == 0)
    return;
  SOCKET_POLL_ENTRY entries[2] = {};
  unsigned count = 0;
  if (this->workerWake.IsValid())
    entries[count++] = SOCKET_POLL_ENTRY{this->workerWake.GetDescriptor(), SOCKET_POLL_READ, 0};
  if (this->IsConnectionWaitable(worker))
    entries[count++] = SOCKET_POLL_ENTRY{this->connectionSocket, SOCKET_POLL_READ, 0};
  unsigned ready = 0;
  if (count == 0 || FAILED(SocketPoll(entries, count, pause, &ready)))
    Sleep(pause);
}

bool CRtspCurlInstance::IsConnectionWaitable(const CRtspWorkerState &worker) const
{
  return this->connectionReady.load(std::memory_order_acquire) && !worker.connectionEnded && this->connectionSocket != INVALID_SOCKET;
}

// Fills the poll entries: the wake-up descriptor first, then the connection, then every socket of
// the UDP tracks while they are read (sockets that are no longer read would be readable for
// ever). The epoll set is brought up to date in the same hold of the data mutex: the track
// sockets are closed under it, so none of them is closed while it is registered.
unsigned CRtspCurlInstance::CollectPollEntries(CRtspWorkerState &worker)
{
  unsigned count = 0;
  if (this->workerWake.IsValid())
  {
    worker.pollIdentities[count] = 0;
    worker.pollEntries[count++] = SOCKET_POLL_ENTRY{this->workerWake.GetDescriptor(), SOCKET_POLL_READ, 0};
  }
  if (this->IsConnectionWaitable(worker))
  {
    worker.pollIdentities[count] = this->connectionSerial;
    worker.pollEntries[count++] = SOCKET_POLL_ENTRY{this->connectionSocket, SOCKET_POLL_READ, 0};
  }
  ScopedMutexLock lock(this->mutex);
  worker.muxerHolding = false;
  if (worker.workerError == RTSP_RESULT_OK && worker.streamEnd == RtspStreamEnd::None)
  {
    worker.muxerHolding = this->sessionMuxer != nullptr && this->sessionMuxer->IsHolding();
    CRtspTrackCollection *tracks = (this->rtspDownloadResponse != nullptr) ? this->rtspDownloadResponse->GetRtspTracks() : nullptr;
    ForEachUdpContext(tracks, [&worker, &count](CRtspTrack *, CSocketContext *context) {
      worker.pollIdentities[count] = context->GetSocketSerial();
      worker.pollEntries[count++] = SOCKET_POLL_ENTRY{context->GetSocket(), SOCKET_POLL_READ, 0};
      return count < RTSP_WORKER_MAXIMUM_POLL_ENTRIES;
    });
  }
  worker.eventPollReady = worker.eventPoll.IsValid() && SUCCEEDED(worker.eventPoll.Update(worker.pollEntries, worker.pollIdentities, count));
  return count;
}

// Bytes the track buffers dropped because the host did not take them: one line a second at most
// while it goes on, and one at the end of the run.
void CRtspCurlInstance::ReportTrackBufferDrops(CRtspWorkerState &worker, DWORD now, bool final)
{
  if (!final && now - worker.trackDropsCheckedTicks < RTSP_WORKER_TRACK_DROP_REPORT_MS)
    return;
  worker.trackDropsCheckedTicks = now;
  uint64_t total = 0;
  {
    ScopedMutexLock lock(this->mutex);
    CRtspTrackCollection *tracks = this->rtspDownloadResponse->GetRtspTracks();
    for (unsigned i = 0; tracks != nullptr && i < tracks->Count(); i++)
      total += tracks->ItemAt(i)->GetPayloadBound().GetDroppedTotal();
  }
  if (total <= worker.trackDropsReported)
    return;
  LOG(this->logger, LOGGER_LEVEL_WARNING,
      L"%s: %s: track buffer full (%u bytes): the host does not take the data in time, %llu bytes dropped, %llu in all", this->instanceName,
      kWorkerName, RTSP_TRACK_BUFFER_MAXIMUM, static_cast<unsigned long long>(total - worker.trackDropsReported),
      static_cast<unsigned long long>(total));
  worker.trackDropsReported = total;
}

void CRtspCurlInstance::ReportDropCounts(CRtspWorkerState &worker, bool final)
{
  struct Kind
  {
    CDropCounter &counter;
    const wchar_t *what;
  };
  const Kind kinds[] = {
      {worker.unparsableFrames, L"interleaved frames that cannot be parsed"},
      {worker.refusedFrames, L"interleaved frames with refused packets"},
      {worker.undeliverableFrames, L"interleaved frames of a session without exactly one track"},
      {worker.unknownBytes, L"runs of bytes that are neither an RTSP response nor an interleaved frame"},
      {worker.strayResponses, L"RTSP responses outside of an exchange"},
      {worker.foreignDatagrams, L"UDP datagrams from unexpected senders"},
      {worker.badDatagrams, L"UDP datagrams that cannot be parsed or were refused"},
      {this->wrongChannelPackets, L"RTP packets not on their track's data channel or port"},
      {this->foreignTypePackets, L"RTP packets of payload types their track's description does not list"},
      {this->foreignSourcePackets, L"RTP packets not of their track's source"},
  };
  const DWORD now = GetTickCount();
  this->ReportTrackBufferDrops(worker, now, final);
  for (const Kind &kind : kinds)
  {
    unsigned count = 0;
    uint64_t total = 0;
    const bool due = final ? kind.counter.TakePending(count, total) : kind.counter.TakeDue(now, count, total);
    if (due)
      LOG(this->logger, LOGGER_LEVEL_WARNING, L"%s: %s: %u more %s dropped, %llu in all", this->instanceName, kWorkerName, count, kind.what,
          static_cast<unsigned long long>(total));
  }
}
