/*
 * Builds the value of a Transport request header from typed fields. Callers fill the fields
 * through the setters and mark the parameters to send with SetFlags; GetValue then formats the
 * whole text anew, and the Is… methods report the flag bits. Values and flags are independent: a
 * number without its flag is stored but not written, and a flag without its number writes 0.
 * Destination and mode are the exception, being written whenever their text is present.
 */
#include "rtsp/RtspTransportRequestHeader.h"

#include <new>

namespace
{
// Replaces the text with the text formatted from it and the arguments; a failed format leaves
// none, which ends the building of the value.
template <typename... TArguments> void Extend(wchar_t *&text, const wchar_t *format, TArguments... arguments)
{
  // Once one step has failed, the later ones do nothing, so GetValue returns null rather than a
  // value with a parameter missing.
  if (text == nullptr)
    return;
  // The old text is itself the first format argument, so it can be freed only after the new one is
  // built.
  wchar_t *extended = AllocFormatted(format, text, arguments...);
  FreeAndClear(text);
  text = extended;
}
} // namespace

const wchar_t *CRtspTransportRequestHeader::GetName() const
{
  return L"Transport";
}

// Rebuilt on each call, which frees the previous result: a pointer from an earlier call must not
// be used afterwards. With "RTP", "AVP" and "TCP", the unicast and interleaved flags and channels
// 0 and 1, the result is "RTP/AVP/TCP;unicast;interleaved=0-1".
const wchar_t *CRtspTransportRequestHeader::GetValue()
{
  const CRtspTransportFields &t = this->transport;
  // Cleared before the check below, so that a header lacking protocol or profile does not keep an
  // outdated value.
  FreeAndClear(this->value);
  if (t.transportProtocol == nullptr || t.profile == nullptr)
    return nullptr;

  // Without a lower transport both its slash and its text become empty, giving "RTP/AVP" instead
  // of "RTP/AVP/".
  const bool hasLowerTransport = (t.lowerTransport != nullptr);
  wchar_t *text = AllocFormatted(L"%s/%s%s%s", t.transportProtocol, t.profile, hasLowerTransport ? L"/" : L"",
                                 hasLowerTransport ? t.lowerTransport : L"");
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_UNICAST))
    Extend(text, L"%s;unicast");
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_MULTICAST))
    Extend(text, L"%s;multicast");
  // Presence of the text decides here, as for mode below; no flag is consulted.
  if (t.destination != nullptr)
    Extend(text, L"%s;destination=%s", t.destination);
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_INTERLEAVED))
    Extend(text, L"%s;interleaved=%u-%u", t.minInterleavedChannel, t.maxInterleavedChannel);
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_APPEND))
    Extend(text, L"%s;append");
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_TIME_TO_LIVE))
    Extend(text, L"%s;ttl=%u", t.timeToLive);
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_LAYERS))
    Extend(text, L"%s;layers=%u", t.layers);
  // Both ends are written even when they are equal: a single port 5000 needs minimum and maximum
  // set to 5000 and comes out as "port=5000-5000".
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_PORT))
    Extend(text, L"%s;port=%u-%u", t.minPort, t.maxPort);
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_CLIENT_PORT))
    Extend(text, L"%s;client_port=%u-%u", t.minClientPort, t.maxClientPort);
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_SERVER_PORT))
    Extend(text, L"%s;server_port=%u-%u", t.minServerPort, t.maxServerPort);
  // Padded to eight digits, the length the response side insists on: 0x1A2B is written as
  // "00001A2B".
  if (t.IsSetFlags(RTSP_TRANSPORT_FLAG_SYNCHRONIZATION_SOURCE_IDENTIFIER))
    Extend(text, L"%s;ssrc=%08X", t.synchronizationSourceIdentifier);
  if (t.mode != nullptr)
    Extend(text, L"%s;mode=%s", t.mode);
  this->value = text;
  return this->value;
}

// Refuses a target that is null or not a Transport request header. The base part is copied first
// through a qualified call, which avoids dispatching back to this override. After a false result
// the target may be partly filled.
bool CRtspTransportRequestHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspTransportRequestHeader *header = dynamic_cast<CRtspTransportRequestHeader *>(target);
  if (header == nullptr || !this->CRtspRequestHeader::CloneInternal(target))
    return false;
  return header->transport.CopyFrom(this->transport);
}

// Gives an empty header of this class, or null when memory runs out; the fields are filled
// separately by CloneInternal.
CHttpHeader *CRtspTransportRequestHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspTransportRequestHeader();
}

// This and the other text getters return the header's own buffer, or null when unset. The pointer
// lasts until that text is set again or the header is destroyed.
const wchar_t *CRtspTransportRequestHeader::GetTransportProtocol() const
{
  return this->transport.transportProtocol;
}

const wchar_t *CRtspTransportRequestHeader::GetProfile() const
{
  return this->transport.profile;
}

const wchar_t *CRtspTransportRequestHeader::GetLowerTransport() const
{
  return this->transport.lowerTransport;
}

const wchar_t *CRtspTransportRequestHeader::GetDestination() const
{
  return this->transport.destination;
}

// The numeric getters return the stored number whether or not its flag is set, so 0 can mean
// "never set" as well as a real channel 0.
unsigned CRtspTransportRequestHeader::GetMinInterleavedChannel() const
{
  return this->transport.minInterleavedChannel;
}

unsigned CRtspTransportRequestHeader::GetMaxInterleavedChannel() const
{
  return this->transport.maxInterleavedChannel;
}

unsigned CRtspTransportRequestHeader::GetTimeToLive() const
{
  return this->transport.timeToLive;
}

unsigned CRtspTransportRequestHeader::GetLayers() const
{
  return this->transport.layers;
}

unsigned CRtspTransportRequestHeader::GetMinPort() const
{
  return this->transport.minPort;
}

unsigned CRtspTransportRequestHeader::GetMaxPort() const
{
  return this->transport.maxPort;
}

unsigned CRtspTransportRequestHeader::GetMinClientPort() const
{
  return this->transport.minClientPort;
}

unsigned CRtspTransportRequestHeader::GetMaxClientPort() const
{
  return this->transport.maxClientPort;
}

unsigned CRtspTransportRequestHeader::GetMinServerPort() const
{
  return this->transport.minServerPort;
}

unsigned CRtspTransportRequestHeader::GetMaxServerPort() const
{
  return this->transport.maxServerPort;
}

const wchar_t *CRtspTransportRequestHeader::GetMode() const
{
  return this->transport.mode;
}

unsigned CRtspTransportRequestHeader::GetSynchronizationSourceIdentifier() const
{
  return this->transport.synchronizationSourceIdentifier;
}

unsigned CRtspTransportRequestHeader::GetFlags() const
{
  return this->transport.flags;
}

// Leaves the RTP flag alone: after storing "RTP" here, IsTransportProtocolRtp still answers from
// the flag word. The same holds for the profile and lower transport texts and their flags.
bool CRtspTransportRequestHeader::SetTransportProtocol(const wchar_t *transportProtocol)
{
  return ReplaceTransportText(this->transport.transportProtocol, transportProtocol);
}

bool CRtspTransportRequestHeader::SetProfile(const wchar_t *profile)
{
  return ReplaceTransportText(this->transport.profile, profile);
}

bool CRtspTransportRequestHeader::SetLowerTransport(const wchar_t *lowerTransport)
{
  return ReplaceTransportText(this->transport.lowerTransport, lowerTransport);
}

// A present text is enough for GetValue to write the parameter; null takes it out again.
bool CRtspTransportRequestHeader::SetDestination(const wchar_t *destination)
{
  return ReplaceTransportText(this->transport.destination, destination);
}

// The numeric setters store the number unchecked; nothing compares a minimum with its maximum.
void CRtspTransportRequestHeader::SetMinInterleavedChannel(unsigned channel)
{
  this->transport.minInterleavedChannel = channel;
}

void CRtspTransportRequestHeader::SetMaxInterleavedChannel(unsigned channel)
{
  this->transport.maxInterleavedChannel = channel;
}

void CRtspTransportRequestHeader::SetTimeToLive(unsigned timeToLive)
{
  this->transport.timeToLive = timeToLive;
}

void CRtspTransportRequestHeader::SetLayers(unsigned layers)
{
  this->transport.layers = layers;
}

void CRtspTransportRequestHeader::SetMinPort(unsigned port)
{
  this->transport.minPort = port;
}

void CRtspTransportRequestHeader::SetMaxPort(unsigned port)
{
  this->transport.maxPort = port;
}

void CRtspTransportRequestHeader::SetMinClientPort(unsigned port)
{
  this->transport.minClientPort = port;
}

void CRtspTransportRequestHeader::SetMaxClientPort(unsigned port)
{
  this->transport.maxClientPort = port;
}

void CRtspTransportRequestHeader::SetMinServerPort(unsigned port)
{
  this->transport.minServerPort = port;
}

void CRtspTransportRequestHeader::SetMaxServerPort(unsigned port)
{
  this->transport.maxServerPort = port;
}

// Works like the destination: GetValue looks at the text and ignores RTSP_TRANSPORT_FLAG_MODE.
bool CRtspTransportRequestHeader::SetMode(const wchar_t *mode)
{
  return ReplaceTransportText(this->transport.mode, mode);
}

void CRtspTransportRequestHeader::SetSynchronizationSourceIdentifier(unsigned identifier)
{
  this->transport.synchronizationSourceIdentifier = identifier;
}

// Replaces the whole word, so adding one flag means passing GetFlags() combined with it. Unicast
// with client ports is 0x0001 | 0x0800 = 0x0801.
void CRtspTransportRequestHeader::SetFlags(unsigned flags)
{
  this->transport.flags = flags;
}

bool CRtspTransportRequestHeader::IsUnicast() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_UNICAST);
}

bool CRtspTransportRequestHeader::IsMulticast() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_MULTICAST);
}

bool CRtspTransportRequestHeader::IsInterleaved() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_INTERLEAVED);
}

// Tells only what the caller put in the flags; the protocol text is not compared.
bool CRtspTransportRequestHeader::IsTransportProtocolRtp() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP);
}

bool CRtspTransportRequestHeader::IsProfileAvp() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_PROFILE_AVP);
}

bool CRtspTransportRequestHeader::IsLowerTransportTcp() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP);
}

bool CRtspTransportRequestHeader::IsLowerTransportUdp() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_UDP);
}

bool CRtspTransportRequestHeader::IsAppend() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_APPEND);
}

bool CRtspTransportRequestHeader::IsTimeToLive() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_TIME_TO_LIVE);
}

bool CRtspTransportRequestHeader::IsLayers() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_LAYERS);
}

bool CRtspTransportRequestHeader::IsPort() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_PORT);
}

bool CRtspTransportRequestHeader::IsClientPort() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_CLIENT_PORT);
}

bool CRtspTransportRequestHeader::IsServerPort() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_SERVER_PORT);
}

bool CRtspTransportRequestHeader::IsSynchronizationSourceIdentifier() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_SYNCHRONIZATION_SOURCE_IDENTIFIER);
}

// True only when all bits of the mask are set: flags 0x0005 satisfy mask 0x0004 but not 0x0006,
// and a mask of 0 is always satisfied. The predicates above come through this virtual method,
// whereas GetValue asks the fields directly, so an override would not change what is written.
bool CRtspTransportRequestHeader::IsSetFlags(unsigned mask) const
{
  return this->transport.IsSetFlags(mask);
}
