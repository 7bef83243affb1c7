#pragma once

// What the session keeps per track about the reception of its RTP packets: the receiver (the
// track's payload types and source, the sequence and its order, the counts), whether the session
// prepared it, the counts last reported in a log line, and the receiver reports: when the next
// one is due and where it goes (the server's RTCP port, learned from its first datagram, or the
// track's RTCP channel on the connection).

#include "reception/RtpReceiver.h"
#include "reception/RtpReceptionStatistics.h"
#include "platform/Socket.h"
#include "session/PeerAddress.h"

class CRtspTrackReception
{
public:
  CRtspTrackReception() = default;
  CRtspTrackReception(const CRtspTrackReception &) = delete;
  CRtspTrackReception &operator=(const CRtspTrackReception &) = delete;

  CRtpReceiver &GetReceiver() { return this->receiver; }
  const CRtpReceiver &GetReceiver() const { return this->receiver; }

  // A track the session did not prepare (set up outside of Initialize) hands its packets on as
  // they arrive, without any check.
  bool IsReady() const { return this->ready; }
  void SetReady(bool value) { this->ready = value; }

  // The interleaved channels of the track's data and control (none for other transports), read
  // from the Transport answer when the reception was prepared.
  void SetChannels(bool interleaved, unsigned data, unsigned control)
  {
    this->interleaved = interleaved;
    this->dataChannel = data;
    this->controlChannel = control;
  }
  bool IsInterleaved() const { return this->interleaved; }
  unsigned GetDataChannel() const { return this->dataChannel; }
  unsigned GetControlChannel() const { return this->controlChannel; }

  // The session ended (TEARDOWN): the counts as they were then, which the summary gives. Packets
  // that still arrive are delivered as before, but what becomes of them (the ones still on their
  // way when the last is released are given up) is not the session's loss.
  bool IsEnded() const { return this->ended; }
  void End(const CRtpReceptionStatistics &counts)
  {
    this->ended = true;
    this->final = counts;
  }
  const CRtpReceptionStatistics &GetFinal() const { return this->final; }

  // The counts of the last loss report, and when it was made.
  CRtpReceptionStatistics &GetReported() { return this->reported; }
  DWORD GetReportedTicks() const { return this->reportedTicks; }
  void SetReportedTicks(DWORD ticks) { this->reportedTicks = ticks; }

  // Receiver reports: whether they are sent for this track, when the next one is due.
  bool IsReporting() const { return this->reporting; }
  void SetReporting(bool value) { this->reporting = value; }
  DWORD GetNextReportTicks() const { return this->nextReportTicks; }
  void SetNextReportTicks(DWORD ticks) { this->nextReportTicks = ticks; }
  unsigned GetReportsSent() const { return this->reportsSent; }
  void CountReportSent() { this->reportsSent++; }

  // Where the reports of a UDP track go: the server's address with its RTCP port, in the system's
  // layout (0 octets while no datagram of the server arrived).
  void SetReportAddress(const unsigned char *address, unsigned length, unsigned port);
  // The local address the server's datagrams arrive at: the reports go out from there.
  void SetReportSource(const CPeerAddress &local) { this->reportSource = local; }
  const CPeerAddress &GetReportSource() const { return this->reportSource; }
  const unsigned char *GetReportAddress() const { return this->reportAddress; }
  unsigned GetReportAddressLength() const { return this->reportAddressLength; }

private:
  CRtpReceiver receiver;
  bool ready = false;
  bool interleaved = false;
  unsigned dataChannel = 0;
  unsigned controlChannel = 0;
  bool ended = false;
  CRtpReceptionStatistics final;
  CRtpReceptionStatistics reported;
  DWORD reportedTicks = 0;
  bool reporting = false;
  DWORD nextReportTicks = 0;
  unsigned reportsSent = 0;
  unsigned char reportAddress[SOCKET_ADDRESS_IPV6_LENGTH] = {};
  unsigned reportAddressLength = 0;
  CPeerAddress reportSource;
};
