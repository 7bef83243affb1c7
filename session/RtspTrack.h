#pragma once

// One set-up media stream of a session: its control URL, the four ports that identify its
// packets, the UDP servers that receive them when the transport is UDP, the Transport header the
// server answered, and the buffer that collects the RTP payload until the host takes it.

#include "common/Collection.h"
#include "curl/DownloadResponse.h"
#include "network/UdpServer.h"
#include "rtsp/RtspTransportResponseHeader.h"
#include "session/RtspTrackReception.h"
#include "session/TrackPayloadBound.h"

constexpr unsigned RTSP_TRACK_PORT_NONE = 0xFFFFFFFFu;

class CRtspTrack
{
public:
  CRtspTrack();
  CRtspTrack(const CRtspTrack &) = delete;
  CRtspTrack &operator=(const CRtspTrack &) = delete;

  // slot 0
  virtual ~CRtspTrack();
  // slots 1-4
  virtual unsigned GetServerDataPort() const;
  virtual unsigned GetServerControlPort() const;
  virtual unsigned GetClientDataPort() const;
  virtual unsigned GetClientControlPort() const;
  // slot 5: the holder of the payload bytes.
  virtual CDownloadResponse *GetDownloadResponse() const;
  // slot 6
  virtual const wchar_t *GetTrackUrl() const;
  // slots 7-8: null for interleaved tracks.
  virtual CUdpServer *GetDataServer() const;
  virtual CUdpServer *GetControlServer() const;
  // slot 9
  virtual CRtspTransportResponseHeader *GetTransportResponseHeader() const;
  // slots 10-13
  virtual void SetServerDataPort(unsigned port);
  virtual void SetServerControlPort(unsigned port);
  virtual void SetClientDataPort(unsigned port);
  virtual void SetClientControlPort(unsigned port);
  // slot 14: stores a copy; false only when a present URL cannot be copied.
  virtual bool SetTrackUrl(const wchar_t *url);
  // slots 15-16: destroy the held server and take ownership of the given one (null allowed).
  virtual void SetDataServer(CUdpServer *server);
  virtual void SetControlServer(CUdpServer *server);
  // slot 17: stores a clone; null removes the held header and answers true.
  virtual bool SetTransportResponseHeader(CRtspTransportResponseHeader *header);
  // slots 18-19
  virtual bool IsDataPorts(unsigned serverPort, unsigned clientPort) const;
  virtual bool IsControlPorts(unsigned serverPort, unsigned clientPort) const;
  // slot 20: ports, payload bytes, URL and Transport header copied; UDP servers are not.
  virtual CRtspTrack *Clone() const;

  // The source of the track's stream, for its end: the synchronisation source of the RTP packets
  // last delivered (before any, the one the Transport answer named), and whether an RTCP goodbye
  // said it left. Not in the table of slots: the worker's own bookkeeping.
  void SetSource(unsigned identifier)
  {
    this->sourceIdentifier = identifier;
    this->sourceKnown = true;
  }
  bool IsSource(unsigned identifier) const;
  void SetSourceGone() { this->sourceGone = true; }
  bool IsSourceGone() const { return this->sourceGone; }
  // The bound of the payload buffer and what it dropped (under the data mutex, as the buffer).
  CTrackPayloadBound &GetPayloadBound() { return this->payloadBound; }
  // The reception of the track's RTP packets (under the data mutex); not copied by Clone.
  CRtspTrackReception &GetReception() { return this->reception; }
  const CRtspTrackReception &GetReception() const { return this->reception; }
  // The media description the track was set up for (its index in the session description).
  void SetMediaIndex(unsigned index) { this->mediaIndex = index; }
  unsigned GetMediaIndex() const { return this->mediaIndex; }
  // RTP packets delivered for the track (under the data mutex).
  void CountPacket() { this->packetCount++; }
  uint64_t GetPacketCount() const { return this->packetCount; }

protected:
  unsigned serverDataPort = RTSP_TRACK_PORT_NONE;
  unsigned serverControlPort = RTSP_TRACK_PORT_NONE;
  unsigned clientDataPort = RTSP_TRACK_PORT_NONE;
  unsigned clientControlPort = RTSP_TRACK_PORT_NONE;
  CDownloadResponse *downloadResponse = nullptr;
  wchar_t *trackUrl = nullptr;
  CUdpServer *dataServer = nullptr;
  CUdpServer *controlServer = nullptr;
  CRtspTransportResponseHeader *transportResponseHeader = nullptr;
  unsigned sourceIdentifier = 0;
  bool sourceKnown = false;
  bool sourceGone = false;
  CTrackPayloadBound payloadBound;
  CRtspTrackReception reception;
  unsigned mediaIndex = 0;
  uint64_t packetCount = 0;
};

class CRtspTrackCollection : public CCollection<CRtspTrack>
{
public:
  CRtspTrackCollection() = default;
  ~CRtspTrackCollection() override;

  // slot 9
  CRtspTrack *CloneItem(CRtspTrack *item) const override;

  // slot 10: a new track with the four ports; false (and no track) when it cannot be added.
  virtual bool AddTrack(unsigned serverDataPort, unsigned serverControlPort, unsigned clientDataPort, unsigned clientControlPort);
  // slot 11: the server port for both server ports, the client port for both client ports.
  virtual bool AddTrack(unsigned serverPort, unsigned clientPort);
  // slot 12: both pairs must match; UINT_MAX when none does.
  virtual unsigned GetTrackIndex(unsigned serverDataPort, unsigned serverControlPort, unsigned clientDataPort,
                                 unsigned clientControlPort) const;
  // slot 13: the data pair or the control pair matches; UINT_MAX when none does.
  virtual unsigned GetTrackIndex(unsigned serverPort, unsigned clientPort) const;
  // slots 14-15
  virtual CRtspTrack *GetTrack(unsigned serverDataPort, unsigned serverControlPort, unsigned clientDataPort,
                               unsigned clientControlPort) const;
  virtual CRtspTrack *GetTrack(unsigned serverPort, unsigned clientPort) const;
};
