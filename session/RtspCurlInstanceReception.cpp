// The reception of the tracks' RTP packets between the worker's parsers and the delivery: each
// track's receiver takes the packets of its data channel or port, refuses foreign ones (another
// payload type or source, the wrong channel), puts them back in sequence order, drops duplicates
// and late packets, and hands them on to DeliverRtpPacket with the count of packets lost before
// each. The worker's pass releases what waited the reorder delay, logs loss while it happens,
// and sends the RTCP receiver reports; the end of the stream and TEARDOWN flush what is held,
// TEARDOWN with a goodbye.

#include "session/RtspCurlInstance.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "platform/Time.h"
#include "reception/RtcpCompoundWriter.h"
#include "reception/RtcpInterval.h"
#include "rtp/RtcpPacket.h"
#include "rtp/RtpPacket.h"
#include "rtp/SenderReportRtcpPacket.h"
#include "sdp/MediaFormat.h"
#include "sdp/SessionDescription.h"
#include "session/RtspWorkerState.h"

#include <chrono>
#include <cstdio>
#include <new>
#include <typeinfo>

namespace
{
const wchar_t kWorkerName[] = L"CurlWorker()";
const wchar_t kInitializeName[] = L"Initialize()";
// Of the CNAME "velmora@" and the local address of the connection.
const char kCanonicalNamePrefix[] = "velmora@";

unsigned FirstClockRate(const CMediaDescription *media)
{
  const CMediaFormatCollection *formats = (media != nullptr) ? media->GetMediaFormats() : nullptr;
  const CMediaFormat *format = (formats != nullptr && formats->Count() > 0) ? formats->ItemAt(0) : nullptr;
  if (format == nullptr || format->GetClockRate() == CMediaFormat::kNone)
    return 0;
  return format->GetClockRate();
}

bool IsInterleavedTrack(const CRtspTrack *track)
{
  const CRtspTransportResponseHeader *transport = track->GetTransportResponseHeader();
  return transport != nullptr && transport->IsInterleaved();
}

bool IsLossCountChanged(const CRtpReceptionStatistics &now, const CRtpReceptionStatistics &before)
{
  return now.lost != before.lost || now.late != before.late || now.duplicate != before.duplicate || now.foreign != before.foreign;
}

unsigned long long Delta(uint64_t now, uint64_t before)
{
  return static_cast<unsigned long long>(now - before);
}
} // namespace

// Hands the released packets of one track on to the delivery, and keeps the packet objects
// for reuse.
class CRtspCurlInstance::CTrackOutput : public CReorderBufferOutput
{
public:
  // current: the packet just given to the receiver, which, when it goes out at once (the common
  // case), goes straight back to the frame it came from instead of through the spares.
  CTrackOutput(CRtspCurlInstance *engine, CRtspTrack *track, CRtpPacket *current = nullptr)
    : engine(engine), track(track), current(current)
  {
  }

  void Deliver(CRtpPacket *packet, unsigned lostBefore) override
  {
    if (!this->engine->DeliverRtpPacket(this->track, packet, lostBefore))
      this->failed = true;
    this->Discard(packet);
  }
  void Discard(CRtpPacket *packet) override
  {
    if (packet == this->current)
      this->currentBack = true;
    else
      this->engine->packetPool.Put(packet);
  }
  bool IsFailed() const { return this->failed; }
  bool IsCurrentBack() const { return this->currentBack; }

private:
  CRtspCurlInstance *engine;
  CRtspTrack *track;
  CRtpPacket *current;
  bool currentBack = false;
  bool failed = false;
};

// ----- before PLAY -----

// The media description a track was set up for: the one whose control URL resolves to the
// track's URL, else the one the SETUP noted.
const CMediaDescription *CRtspCurlInstance::FindTrackMedia(const CRtspTrack *track, unsigned index) const
{
  const CSessionDescription *description = this->rtspDownloadResponse->GetSessionDescription();
  const CMediaDescriptionCollection *media = (description != nullptr) ? description->GetMediaDescriptions() : nullptr;
  if (media == nullptr)
    return nullptr;
  for (unsigned i = 0; track->GetTrackUrl() != nullptr && i < media->Count(); i++)
  {
    wchar_t *resolved = nullptr;
    const RtspResultCode result = this->ResolveTrackUrl(media->ItemAt(i), resolved);
    const CWideString url(resolved);
    if (result == RTSP_RESULT_OK && CompareStrings(url, track->GetTrackUrl()) == 0)
      return media->ItemAt(i);
  }
  return media->ItemAt((track->GetMediaIndex() < media->Count()) ? track->GetMediaIndex() : index);
}

unsigned CRtspCurlInstance::NextReportInterval(bool initial)
{
  // xorshift64*: the spread needs no more than an even spread of values.
  this->randomState ^= this->randomState >> 12;
  this->randomState ^= this->randomState << 25;
  this->randomState ^= this->randomState >> 27;
  const uint64_t value = this->randomState * 2685821657736338717ull;
  CRtcpIntervalInput input;
  input.initial = initial;
  return GetRtcpIntervalMilliseconds(input, static_cast<double>(value >> 11) / 9007199254740992.0);
}

RtspResultCode CRtspCurlInstance::PrepareReception()
{
  const DWORD now = GetTickCount();
  if (this->randomState == 0)
  {
    const uint64_t clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    this->randomState = (clock ^ reinterpret_cast<uintptr_t>(this)) | 1;
  }
  ScopedMutexLock lock(this->mutex);
  CRtspTrackCollection *tracks = this->rtspDownloadResponse->GetRtspTracks();
  const unsigned count = (tracks != nullptr) ? tracks->Count() : 0;
  // This client's source in its reports differs from every source the server named.
  this->reportSource = static_cast<unsigned>(this->randomState >> 32) | 1;
  for (unsigned i = 0; i < count; i++)
  {
    CRtspTrack *track = tracks->ItemAt(i);
    CRtspTrackReception &reception = track->GetReception();
    CRtpReceiver &receiver = reception.GetReceiver();
    const CMediaDescription *media = this->FindTrackMedia(track, i);
    if (!receiver.Initialize(this->reorderDelay, RTP_RECEIVER_DEFAULT_PACKETS, FirstClockRate(media)))
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, kInitializeName,
          L"not enough memory for the reorder buffer");
      return RTSP_RESULT_OUT_OF_MEMORY;
    }
    receiver.GetPayloadTypes()->Clear();
    if (media != nullptr)
      receiver.GetPayloadTypes()->AddMediaFormats(media);
    const CRtspTransportResponseHeader *transport = track->GetTransportResponseHeader();
    if (transport != nullptr && transport->IsInterleaved())
      reception.SetChannels(true, transport->GetMinInterleavedChannel(), transport->GetMaxInterleavedChannel());
    if (transport != nullptr && transport->IsSynchronizationSourceIdentifier())
    {
      receiver.SetExpectedSource(transport->GetSynchronizationSourceIdentifier(), now);
      if (transport->GetSynchronizationSourceIdentifier() == this->reportSource)
        this->reportSource ^= 0x80000000u;
    }
    reception.GetReported() = CRtpReceptionStatistics();
    // The first loss is told at once, later ones at most once per interval.
    reception.SetReportedTicks(now - RTSP_RECEPTION_REPORT_INTERVAL);
    reception.SetReporting(this->receiverReports);
    reception.SetNextReportTicks(now + this->NextReportInterval(true));
    reception.SetReady(true);
  }
  return RTSP_RESULT_OK;
}

// ----- packets -----

void CRtspCurlInstance::RouteOf(const CRtspTrack *track, unsigned remotePort, unsigned localPort, bool &isData, bool &isControl) const
{
  // The ports of an interleaved track are the connection's: its channels tell data from control
  // (as the prepared reception keeps them; read from the Transport answer for a track not
  // prepared).
  const CRtspTrackReception &reception = track->GetReception();
  const CRtspTransportResponseHeader *transport = reception.IsReady() ? nullptr : track->GetTransportResponseHeader();
  const bool interleaved = reception.IsReady() ? reception.IsInterleaved() : (transport != nullptr && transport->IsInterleaved());
  if (this->deliveredChannel != RTSP_CHANNEL_NONE && interleaved)
  {
    const unsigned dataChannel = reception.IsReady() ? reception.GetDataChannel() : transport->GetMinInterleavedChannel();
    const unsigned controlChannel = reception.IsReady() ? reception.GetControlChannel() : transport->GetMaxInterleavedChannel();
    isData = this->deliveredChannel == dataChannel && track->IsDataPorts(remotePort, localPort);
    isControl = controlChannel != dataChannel && this->deliveredChannel == controlChannel && track->IsControlPorts(remotePort, localPort);
    return;
  }
  isData = track->IsDataPorts(remotePort, localPort);
  isControl = track->IsControlPorts(remotePort, localPort);
}

void CRtspCurlInstance::LogForeignPacket(CRtspTrack *track, const CRtpPacket *packet, const wchar_t *why)
{
  const wchar_t *url = (track->GetTrackUrl() != nullptr) ? track->GetTrackUrl() : L"";
  LOG(this->logger, LOGGER_LEVEL_WARNING,
      L"%s: %s: RTP packet dropped: %s (track '%s', channel %d, payload type %u, source 0x%08X, sequence number %u, %u payload bytes)",
      this->instanceName, kWorkerName, why, url, (this->deliveredChannel == RTSP_CHANNEL_NONE) ? -1 : static_cast<int>(this->deliveredChannel),
      packet->GetPayloadType(), packet->GetSynchronizationSourceIdentifier(), packet->GetSequenceNumber(), packet->GetPayloadSize());
}

bool CRtspCurlInstance::ReceiveRtpPacket(CRtspTrack *track, CBaseRtpPacketCollection *packets, unsigned index, bool isData, bool &removed)
{
  removed = false;
  CRtpPacket *packet = static_cast<CRtpPacket *>(packets->ItemAt(index));
  CRtspTrackReception &reception = track->GetReception();
  if (!reception.IsReady())
    return isData && this->DeliverRtpPacket(track, packet, 0);
  CRtpReceiver &receiver = reception.GetReceiver();
  if (!isData)
  {
    receiver.CountForeign();
    if (this->wrongChannelPackets.Add(GetTickCount()))
      this->LogForeignPacket(track, packet, L"not on the track's data channel or port");
    return false;
  }

  const DWORD now = this->GetArrivalTicks();
  const unsigned previousSource = receiver.GetSourceCheck()->GetSource();
  CTrackOutput output(this, track, packet);
  const RtpPacketVerdict verdict = receiver.ProcessPacket(packet, now, &output);
  switch (verdict)
  {
  case RtpPacketVerdict::Foreign:
    if (!receiver.GetPayloadTypes()->IsAccepted(packet->GetPayloadType()))
    {
      if (this->foreignTypePackets.Add(now))
        this->LogForeignPacket(track, packet, L"a payload type the track's media description does not list");
    }
    else if (this->foreignSourcePackets.Add(now))
      this->LogForeignPacket(track, packet, L"not the track's source");
    return false;
  case RtpPacketVerdict::Switched:
    LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: the source 0x%08X takes over track '%s' from the source 0x%08X", this->instanceName,
        kWorkerName, receiver.GetSourceCheck()->GetSource(), (track->GetTrackUrl() != nullptr) ? track->GetTrackUrl() : L"", previousSource);
    break;
  case RtpPacketVerdict::Taken:
  case RtpPacketVerdict::Late:
  case RtpPacketVerdict::Duplicate:
    break;
  }
  const bool held = (verdict == RtpPacketVerdict::Taken || verdict == RtpPacketVerdict::Switched) && !output.IsCurrentBack();
  if (held)
    removed = this->ReplaceHeldPacket(packets, index, packet);
  return !output.IsFailed();
}

// The receiver holds the packet now: it leaves the collection, and a spare of its class takes
// its place, so that the frame parser finds a packet to parse the next one into. True when no
// spare could take its place (the collection is one shorter).
bool CRtspCurlInstance::ReplaceHeldPacket(CBaseRtpPacketCollection *packets, unsigned index, CRtpPacket *packet)
{
  const std::type_info &kind = typeid(*packet);
  packets->Detach(index);
  CRtpPacket *spare = this->packetPool.TakeLike(kind);
  if (spare == nullptr)
    return true;
  spare->Clear();
  if (packets->Insert(index, spare))
    return false;
  this->packetPool.Put(spare);
  return true;
}

void CRtspCurlInstance::ReceiveRtcpPacket(CRtspTrack *track, const CRtcpPacket *packet)
{
  CRtspTrackReception &reception = track->GetReception();
  if (packet->GetPacketType() == GOODBYE_RTCP_PACKET_TYPE)
  {
    const CGoodbyeRtcpPacket *goodbye = dynamic_cast<const CGoodbyeRtcpPacket *>(packet);
    this->NoteGoodbye(track, goodbye);
    const CIdentifierCollection *identifiers = (goodbye != nullptr) ? goodbye->GetIdentifiers() : nullptr;
    for (unsigned i = 0; reception.IsReady() && identifiers != nullptr && i < identifiers->Count(); i++)
      reception.GetReceiver().ProcessGoodbye(identifiers->ItemAt(i)->GetIdentifier());
    return;
  }
  if (packet->GetPacketType() != SENDER_REPORT_RTCP_PACKET_TYPE || !reception.IsReady())
    return;
  const CSenderReportRtcpPacket *report = dynamic_cast<const CSenderReportRtcpPacket *>(packet);
  if (report != nullptr)
    reception.GetReceiver().ProcessSenderReport(report->GetSynchronizationSourceIdentifier(), report->GetNtpTimestamp(), this->GetArrivalTicks());
}

DWORD CRtspCurlInstance::GetArrivalTicks() const
{
  return this->arrivalKnown ? this->arrivalTicks : GetTickCount();
}

void CRtspCurlInstance::LearnReportAddress(CRtspTrack *track, const CIpAddress *localAddress, const SOCKET_DATAGRAM &datagram)
{
  CRtspTrackReception &reception = track->GetReception();
  if (!reception.IsReporting() || reception.GetReportAddressLength() != 0)
    return;
  reception.SetReportAddress(datagram.address, datagram.addressLength, track->GetServerControlPort());
  CPeerAddress local;
  if (localAddress != nullptr)
    local.SetFromSocketAddress(localAddress->GetAddress(), localAddress->GetAddressLength());
  reception.SetReportSource(local);
}

// ----- the worker's pass -----

void CRtspCurlInstance::ServeReception(CRtspWorkerState &worker)
{
  worker.hasReceptionDeadline = false;
  if (worker.workerError != RTSP_RESULT_OK || worker.streamEnd != RtspStreamEnd::None)
    return;
  const DWORD now = GetTickCount();
  ScopedMutexLock lock(this->mutex);
  CRtspTrackCollection *tracks = (this->rtspDownloadResponse != nullptr) ? this->rtspDownloadResponse->GetRtspTracks() : nullptr;
  for (unsigned i = 0; tracks != nullptr && i < tracks->Count(); i++)
  {
    CRtspTrack *track = tracks->ItemAt(i);
    CRtspTrackReception &reception = track->GetReception();
    if (!reception.IsReady())
      continue;
    CRtpReceiver &receiver = reception.GetReceiver();
    CTrackOutput output(this, track);
    receiver.Release(now, &output);
    DWORD deadline = 0;
    if (receiver.GetNextDeadline(&deadline))
      worker.NoteReceptionDeadline(deadline);
    if (!reception.IsEnded())
      this->ReportReceptionLoss(track, i, now);
    if (!reception.IsReporting())
      continue;
    if (static_cast<int>(now - reception.GetNextReportTicks()) >= 0)
      this->SendReceiverReport(worker, track, now, false);
    worker.NoteReceptionDeadline(reception.GetNextReportTicks());
  }
}

// A Warning at most every few seconds while packets are lost, late, repeated or foreign: the
// counts since the last one and in all.
void CRtspCurlInstance::ReportReceptionLoss(CRtspTrack *track, unsigned index, DWORD now)
{
  CRtspTrackReception &reception = track->GetReception();
  const DWORD elapsed = now - reception.GetReportedTicks();
  if (elapsed < RTSP_RECEPTION_REPORT_INTERVAL)
    return;
  CRtpReceptionStatistics current;
  reception.GetReceiver().GetStatistics(&current);
  const CRtpReceptionStatistics &before = reception.GetReported();
  if (!IsLossCountChanged(current, before))
    return;
  CWideString total(current.AllocCountsText());
  LOG(this->logger, LOGGER_LEVEL_WARNING,
      L"%s: %s: RTP reception of track %u: lost %llu, late %llu, duplicate %llu, reordered %llu, foreign %llu in the last %u.%u s; %s in all",
      this->instanceName, kWorkerName, index + 1, Delta(current.lost, before.lost), Delta(current.late, before.late),
      Delta(current.duplicate, before.duplicate), Delta(current.reordered, before.reordered), Delta(current.foreign, before.foreign),
      elapsed / 1000, (elapsed % 1000) / 100, (total != nullptr) ? total.Get() : L"");
  reception.GetReported() = current;
  reception.SetReportedTicks(now);
}

void CRtspCurlInstance::EndReception(CRtspWorkerState &worker, bool goodbye)
{
  const DWORD now = GetTickCount();
  ScopedMutexLock lock(this->mutex);
  CRtspTrackCollection *tracks = (this->rtspDownloadResponse != nullptr) ? this->rtspDownloadResponse->GetRtspTracks() : nullptr;
  for (unsigned i = 0; tracks != nullptr && i < tracks->Count(); i++)
  {
    CRtspTrack *track = tracks->ItemAt(i);
    CRtspTrackReception &reception = track->GetReception();
    if (!reception.IsReady())
      continue;
    if (goodbye && !reception.IsEnded())
    {
      // The counts of the session are those before the held packets go: a gap among them now is
      // packets still on their way, not lost ones.
      CRtpReceptionStatistics counts;
      reception.GetReceiver().GetStatistics(&counts);
      reception.End(counts);
      if (reception.IsReporting())
        this->SendReceiverReport(worker, track, now, true);
      reception.SetReporting(false);
      // What is held goes out in order with what still comes, at the reorder deadline or at the
      // end of the run.
      continue;
    }
    CTrackOutput output(this, track);
    reception.GetReceiver().Flush(&output);
  }
}

// One line per track at the end of the run: what was delivered and what was lost, late,
// repeated, reordered or foreign, and the interarrival jitter.
void CRtspCurlInstance::LogReceptionSummary()
{
  ScopedMutexLock lock(this->mutex);
  CRtspTrackCollection *tracks = (this->rtspDownloadResponse != nullptr) ? this->rtspDownloadResponse->GetRtspTracks() : nullptr;
  for (unsigned i = 0; tracks != nullptr && i < tracks->Count(); i++)
  {
    const CRtspTrackReception &reception = tracks->ItemAt(i)->GetReception();
    if (!reception.IsReady())
      continue;
    CRtpReceptionStatistics statistics;
    if (reception.IsEnded())
      statistics = reception.GetFinal();
    else
      reception.GetReceiver().GetStatistics(&statistics);
    const unsigned basisPoints = statistics.GetLostBasisPoints();
    LOG(this->logger, LOGGER_LEVEL_INFO,
        L"%s: %s: RTP reception of track %u: delivered %llu, lost %llu (%u.%02u %%), late %llu, duplicate %llu, reordered %llu, foreign %llu, "
        L"jitter %u us, receiver reports %u",
        this->instanceName, kWorkerName, i + 1, static_cast<unsigned long long>(statistics.delivered),
        static_cast<unsigned long long>(statistics.lost), basisPoints / 100, basisPoints % 100, static_cast<unsigned long long>(statistics.late),
        static_cast<unsigned long long>(statistics.duplicate), static_cast<unsigned long long>(statistics.reordered),
        static_cast<unsigned long long>(statistics.foreign), statistics.jitterMicroseconds, reception.GetReportsSent());
  }
}

// ----- receiver reports -----

// RR with the track's report block (none while its source does not count yet), SDES with the
// CNAME, and at the end a BYE; the next report is scheduled.
void CRtspCurlInstance::SendReceiverReport(CRtspWorkerState &worker, CRtspTrack *track, DWORD now, bool goodbye)
{
  CRtspTrackReception &reception = track->GetReception();
  reception.SetNextReportTicks(now + this->NextReportInterval(false));
  if (this->canonicalName[0] == '\0')
    std::snprintf(this->canonicalName, sizeof(this->canonicalName), "%sclient", kCanonicalNamePrefix);

  CReportBlockCollection blocks;
  CReportBlock *block = new (std::nothrow) CReportBlock();
  if (block != nullptr && (!reception.GetReceiver().FillReportBlock(block, now) || !blocks.Add(block)))
    delete block;
  CRtcpCompoundWriter writer;
  const bool written = writer.AddReceiverReport(this->reportSource, &blocks) &&
                       writer.AddSourceDescription(this->reportSource, this->canonicalName) &&
                       (!goodbye || writer.AddGoodbye(this->reportSource, nullptr));
  if (written && this->SendRtcp(worker, track, writer.GetOctets(), writer.GetSize()))
    reception.CountReportSent();
}

bool CRtspCurlInstance::SendRtcp(CRtspWorkerState &worker, CRtspTrack *track, const unsigned char *octets, unsigned size)
{
  if (IsInterleavedTrack(track))
  {
    const unsigned channel = track->GetTransportResponseHeader()->GetMaxInterleavedChannel();
    if (worker.connectionEnded || !this->connectionReady.load(std::memory_order_acquire) ||
        worker.output.OccupiedSize() + INTERLEAVED_PACKET_HEADER_SIZE + size > RTSP_WORKER_MAXIMUM_PENDING_OUTPUT)
      return false;
    const unsigned char header[INTERLEAVED_PACKET_HEADER_SIZE] = {INTERLEAVED_PACKET_MAGIC, static_cast<unsigned char>(channel),
                                                                 static_cast<unsigned char>(size >> 8), static_cast<unsigned char>(size)};
    return worker.output.AppendGrowing(header, INTERLEAVED_PACKET_HEADER_SIZE) == INTERLEAVED_PACKET_HEADER_SIZE &&
           worker.output.AppendGrowing(octets, size) == size;
  }
  const CRtspTrackReception &reception = track->GetReception();
  CUdpServer *server = track->GetControlServer();
  CSocketContextCollection *contexts = (server != nullptr) ? server->GetServers() : nullptr;
  if (reception.GetReportAddressLength() == 0 || contexts == nullptr)
    return false;
  // From the track's RTCP port at the local address the server's datagrams arrive at (a socket of
  // another local address could not reach the server, or would reach it from an address it does
  // not expect); a socket of any address of the family when that one is unknown.
  CSocketContext *chosen = nullptr;
  for (unsigned i = 0; i < contexts->Count(); i++)
  {
    CSocketContext *context = contexts->ItemAt(i);
    const CIpAddress *local = context->GetIpAddress();
    if (local == nullptr || local->GetAddressLength() != reception.GetReportAddressLength())
      continue;
    CPeerAddress address;
    if (address.SetFromSocketAddress(local->GetAddress(), local->GetAddressLength()) && address.IsSameAddress(reception.GetReportSource()))
    {
      chosen = context;
      break;
    }
    chosen = (chosen != nullptr) ? chosen : context;
  }
  unsigned sent = 0;
  return chosen != nullptr &&
         SUCCEEDED(SocketSendTo(chosen->GetSocket(), octets, size, 0, reception.GetReportAddress(), reception.GetReportAddressLength(), &sent)) &&
         sent == size;
}
