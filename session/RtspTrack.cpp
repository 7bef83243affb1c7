/*
 * Keeps the state of one media stream and finds streams by their ports. A track owns its payload
 * holder, URL, servers and Transport header: the URL and header are stored as copies, while the
 * servers are taken over as given. The collection creates tracks from port numbers and searches
 * them in index order through the tracks' own port tests, and GetTrack is that search followed by
 * ItemAt.
 */
#include "session/RtspTrack.h"

#include "common/StringHelpers.h"

#include <new>

// The payload holder is null when its allocation fails, and such a track cannot be cloned.
CRtspTrack::CRtspTrack() : downloadResponse(new (std::nothrow) CDownloadResponse())
{
}

CRtspTrack::~CRtspTrack()
{
  DeleteAndClear(this->downloadResponse);
  FreeAndClear(this->trackUrl);
  DeleteAndClear(this->dataServer);
  DeleteAndClear(this->controlServer);
  DeleteAndClear(this->transportResponseHeader);
}

unsigned CRtspTrack::GetServerDataPort() const
{
  return this->serverDataPort;
}

unsigned CRtspTrack::GetServerControlPort() const
{
  return this->serverControlPort;
}

unsigned CRtspTrack::GetClientDataPort() const
{
  return this->clientDataPort;
}

unsigned CRtspTrack::GetClientControlPort() const
{
  return this->clientControlPort;
}

CDownloadResponse *CRtspTrack::GetDownloadResponse() const
{
  return this->downloadResponse;
}

const wchar_t *CRtspTrack::GetTrackUrl() const
{
  return this->trackUrl;
}

CUdpServer *CRtspTrack::GetDataServer() const
{
  return this->dataServer;
}

CUdpServer *CRtspTrack::GetControlServer() const
{
  return this->controlServer;
}

CRtspTransportResponseHeader *CRtspTrack::GetTransportResponseHeader() const
{
  return this->transportResponseHeader;
}

void CRtspTrack::SetServerDataPort(unsigned port)
{
  this->serverDataPort = port;
}

void CRtspTrack::SetServerControlPort(unsigned port)
{
  this->serverControlPort = port;
}

void CRtspTrack::SetClientDataPort(unsigned port)
{
  this->clientDataPort = port;
}

void CRtspTrack::SetClientControlPort(unsigned port)
{
  this->clientControlPort = port;
}

// The old URL is freed before the copy, so the argument must not be the string GetTrackUrl
// returned.
bool CRtspTrack::SetTrackUrl(const wchar_t *url)
{
  FreeAndClear(this->trackUrl);
  if (url == nullptr)
    return true;
  this->trackUrl = DuplicateString(url);
  return this->trackUrl != nullptr;
}

void CRtspTrack::SetDataServer(CUdpServer *server)
{
  // Setting the held server again must do nothing: the delete below would otherwise destroy it and
  // leave the track pointing at freed memory.
  if (server == this->dataServer)
    return;
  DeleteAndClear(this->dataServer);
  this->dataServer = server;
}

void CRtspTrack::SetControlServer(CUdpServer *server)
{
  if (server == this->controlServer)
    return;
  DeleteAndClear(this->controlServer);
  this->controlServer = server;
}

bool CRtspTrack::SetTransportResponseHeader(CRtspTransportResponseHeader *header)
{
  // The held header is deleted before the argument is cloned, so passing the held header itself is
  // not allowed.
  DeleteAndClear(this->transportResponseHeader);
  if (header == nullptr)
    return true;
  this->transportResponseHeader = dynamic_cast<CRtspTransportResponseHeader *>(header->Clone());
  return this->transportResponseHeader != nullptr;
}

// Both ports must match. Ports never set hold RTSP_TRACK_PORT_NONE and compare like any other
// value.
bool CRtspTrack::IsDataPorts(unsigned serverPort, unsigned clientPort) const
{
  return this->serverDataPort == serverPort && this->clientDataPort == clientPort;
}

bool CRtspTrack::IsSource(unsigned identifier) const
{
  // A source set through SetSource overrides the Transport answer: if the answer named 5 and
  // SetSource gave 9, only 9 matches from then on. With neither known, no identifier matches.
  if (this->sourceKnown)
    return this->sourceIdentifier == identifier;
  const CRtspTransportResponseHeader *transport = this->transportResponseHeader;
  return transport != nullptr && transport->IsSynchronizationSourceIdentifier() &&
         transport->GetSynchronizationSourceIdentifier() == identifier;
}

bool CRtspTrack::IsControlPorts(unsigned serverPort, unsigned clientPort) const
{
  return this->serverControlPort == serverPort && this->clientControlPort == clientPort;
}

// The clone starts with no known source, fresh reception and payload bound, and a packet count of
// zero, since none of these is copied. Its IsSource therefore relies on the copied Transport
// header.
CRtspTrack *CRtspTrack::Clone() const
{
  CRtspTrack *clone = new (std::nothrow) CRtspTrack();
  if (clone == nullptr)
    return nullptr;
  clone->serverDataPort = this->serverDataPort;
  clone->serverControlPort = this->serverControlPort;
  clone->clientDataPort = this->clientDataPort;
  clone->clientControlPort = this->clientControlPort;
  clone->mediaIndex = this->mediaIndex;

  // The constructor already made a holder; it is deleted so that the copy can take its place
  // without a leak.
  DeleteAndClear(clone->downloadResponse);
  if (this->downloadResponse != nullptr)
    clone->downloadResponse = this->downloadResponse->Clone();
  const bool responseCopied = (clone->downloadResponse != nullptr);
  const bool urlCopied = clone->SetTrackUrl(this->trackUrl);
  // A header that cannot be copied leaves the clone without one.
  clone->SetTransportResponseHeader(this->transportResponseHeader);

  // A missing holder or URL copy fails the whole clone; deleting it also releases whatever was
  // already copied.
  if (!responseCopied || !urlCopied)
  {
    delete clone;
    return nullptr;
  }
  return clone;
}

CRtspTrackCollection::~CRtspTrackCollection()
{
  this->Clear();
}

CRtspTrack *CRtspTrackCollection::CloneItem(CRtspTrack *item) const
{
  return (item == nullptr) ? nullptr : item->Clone();
}

bool CRtspTrackCollection::AddTrack(unsigned serverDataPort, unsigned serverControlPort, unsigned clientDataPort,
                                    unsigned clientControlPort)
{
  CRtspTrack *track = new (std::nothrow) CRtspTrack();
  if (track == nullptr)
    return false;
  track->SetServerDataPort(serverDataPort);
  track->SetServerControlPort(serverControlPort);
  track->SetClientDataPort(clientDataPort);
  track->SetClientControlPort(clientControlPort);
  // The track belongs to this method until Add succeeds, so a refused one is deleted here.
  if (!this->Add(track))
  {
    delete track;
    return false;
  }
  return true;
}

bool CRtspTrackCollection::AddTrack(unsigned serverPort, unsigned clientPort)
{
  // Ports 5000 and 6000 give a track with 5000 for both server ports and 6000 for both client
  // ports.
  return this->AddTrack(serverPort, serverPort, clientPort, clientPort);
}

// When several tracks share the same four ports, the lowest index is returned.
unsigned CRtspTrackCollection::GetTrackIndex(unsigned serverDataPort, unsigned serverControlPort, unsigned clientDataPort,
                                             unsigned clientControlPort) const
{
  for (unsigned i = 0; i < this->Count(); i++)
  {
    const CRtspTrack *track = this->ItemAt(i);
    if (track->IsDataPorts(serverDataPort, clientDataPort) && track->IsControlPorts(serverControlPort, clientControlPort))
      return i;
  }
  return UINT32_MAX;
}

unsigned CRtspTrackCollection::GetTrackIndex(unsigned serverPort, unsigned clientPort) const
{
  for (unsigned i = 0; i < this->Count(); i++)
  {
    const CRtspTrack *track = this->ItemAt(i);
    // Server and client port must come from the same pair. For server ports 5000 and 5001 with
    // client ports 6000 and 6001, (5000, 6000) and (5001, 6001) match, but (5000, 6001) does not.
    if (track->IsDataPorts(serverPort, clientPort) || track->IsControlPorts(serverPort, clientPort))
      return i;
  }
  return UINT32_MAX;
}

CRtspTrack *CRtspTrackCollection::GetTrack(unsigned serverDataPort, unsigned serverControlPort, unsigned clientDataPort,
                                           unsigned clientControlPort) const
{
  // A failed search passes UINT32_MAX to ItemAt, so the result without a match is what ItemAt
  // gives for that index.
  return this->ItemAt(this->GetTrackIndex(serverDataPort, serverControlPort, clientDataPort, clientControlPort));
}

CRtspTrack *CRtspTrackCollection::GetTrack(unsigned serverPort, unsigned clientPort) const
{
  return this->ItemAt(this->GetTrackIndex(serverPort, clientPort));
}
