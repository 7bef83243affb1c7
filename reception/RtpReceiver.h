#pragma once

// The reception of one track: which packets are the track's (payload type, source), their
// sequence (extended numbers, probation, restarts), their order (the reorder buffer), the
// interarrival jitter, the server's last sender report, and the counts of everything refused.
// It takes the parsed RTP packets as they arrive and hands them on in sequence order.

#include "reception/InterarrivalJitter.h"
#include "reception/PayloadTypeSet.h"
#include "reception/ReorderBuffer.h"
#include "reception/RtpReceptionStatistics.h"
#include "reception/RtpSequenceState.h"
#include "reception/RtpSourceCheck.h"

class CReportBlock;

// Milliseconds a missing packet is waited for, by default.
constexpr unsigned RTP_RECEIVER_DEFAULT_DELAY = 100;
// Packets held at most while one is missing, by default: 100 ms of a 400 Mbit/s stream of
// 1316-octet payloads is about 3,800 packets. (The ring takes about 80 octets per packet.)
constexpr unsigned RTP_RECEIVER_DEFAULT_PACKETS = 4096;

enum class RtpPacketVerdict
{
  // The packet is held or released: the receiver (or the output) has it now.
  Taken,
  // Taken, and its source took over the track with it (worth a log line).
  Switched,
  // Not the track's: a payload type the description does not list, or another source.
  Foreign,
  // Older than what was released.
  Late,
  // A copy of a packet held or released.
  Duplicate,
};

class CRtpReceiver
{
public:
  CRtpReceiver();
  ~CRtpReceiver();
  CRtpReceiver(const CRtpReceiver &) = delete;
  CRtpReceiver &operator=(const CRtpReceiver &) = delete;

  // Maximum delay (0: no waiting), packets held at most, the timestamp clock of the payload.
  // False when memory runs out.
  bool Initialize(unsigned maximumDelay, unsigned maximumPackets, unsigned clockRate);
  // The source the Transport answer named, at tick now. Its first packet starts the sequence at
  // once, without probation: the server vouched for the source, and a first packet held back
  // until the next one (a tenth of a second apart for some audio payloads) would come late to a
  // muxer that places the tracks by arrival.
  void SetExpectedSource(unsigned ssrc, DWORD now);
  CPayloadTypeSet *GetPayloadTypes() { return &this->payloadTypes; }
  CRtpSourceCheck *GetSourceCheck() { return &this->sourceCheck; }

  // An RTP packet of the track arrived at tick now. For Taken and Switched the receiver has it;
  // for the other verdicts the caller keeps it. Released packets go to the output.
  RtpPacketVerdict ProcessPacket(CRtpPacket *packet, DWORD now, CReorderBufferOutput *output);
  // Releases what is due at tick now.
  void Release(DWORD now, CReorderBufferOutput *output);
  // The tick by which Release must be called again, when a packet waits.
  bool GetNextDeadline(DWORD *deadline) const;
  // Releases all held packets in order (end of the session).
  void Flush(CReorderBufferOutput *output);

  // A packet refused before it reached the receiver (another channel or port, an RTCP packet
  // that did not parse): counted with the foreign ones.
  void CountForeign() { this->foreign++; }
  // RTCP from the server: a goodbye naming a source; a sender report of a source with its
  // 64-bit NTP timestamp, arrived at tick now.
  void ProcessGoodbye(unsigned ssrc);
  void ProcessSenderReport(unsigned ssrc, uint64_t ntpTimestamp, DWORD now);

  // Fills a report block for the track's source at tick now (and starts the next interval of
  // the fraction lost); false while no source counts yet.
  bool FillReportBlock(CReportBlock *block, DWORD now);
  void GetStatistics(CRtpReceptionStatistics *statistics) const;

private:
  RtpPacketVerdict Insert(uint64_t extended, CRtpPacket *packet, DWORD now, CReorderBufferOutput *output);
  void DiscardHeld(CReorderBufferOutput *output, bool countProbation, bool countJump);
  void Restart(uint64_t extended, CRtpPacket *packet, DWORD now, CReorderBufferOutput *output);
  void SwitchTo(CRtpPacket *packet, DWORD now, CReorderBufferOutput *output);
  void BeginWith(CRtpPacket *packet, DWORD now, CReorderBufferOutput *output);
  void EndProbation(CReorderBufferOutput *output);

  CPayloadTypeSet payloadTypes;
  CRtpSourceCheck sourceCheck;
  CRtpSequenceState sequence;
  CInterarrivalJitter jitter;
  CReorderBuffer buffer;

  // The packet of a probation not yet over (it waits at most the maximum delay for the packet
  // that confirms it, then the sequence starts with it), and a jumped packet waiting for the one
  // that confirms a restart.
  CRtpPacket *probationPacket;
  uint64_t probationExtended;
  DWORD probationArrival;
  CRtpPacket *jumpPacket;
  unsigned maximumDelay;
  bool hasNamedSource;
  unsigned namedSource;

  uint64_t foreign;
  uint64_t probationLate;
  uint64_t restarts;

  bool hasSenderReport;
  unsigned lastSenderReport;
  DWORD senderReportArrival;
};
