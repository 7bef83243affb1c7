/*
 * Manages the storage behind a Transport header: owned texts, plain numbers and a flag word. The
 * request and response headers each hold one such object; parsing a response starts with Reset,
 * and cloning either header ends in CopyFrom. Destruction also goes through Reset, so a new text
 * field must be added to both functions or it leaks or is lost in clones.
 */
#include "rtsp/RtspTransportFields.h"

#include "common/StringHelpers.h"

CRtspTransportFields::~CRtspTransportFields()
{
  this->Reset();
}

void CRtspTransportFields::Reset()
{
  FreeAndClear(this->transportProtocol);
  FreeAndClear(this->profile);
  FreeAndClear(this->lowerTransport);
  FreeAndClear(this->destination);
  FreeAndClear(this->mode);
  this->flags = 0;
  this->minInterleavedChannel = this->maxInterleavedChannel = 0;
  this->timeToLive = this->layers = 0;
  this->minPort = this->maxPort = 0;
  this->minClientPort = this->maxClientPort = 0;
  this->minServerPort = this->maxServerPort = 0;
  this->synchronizationSourceIdentifier = 0;
}

bool CRtspTransportFields::CopyFrom(const CRtspTransportFields &other)
{
  this->flags = other.flags;
  this->minInterleavedChannel = other.minInterleavedChannel;
  this->maxInterleavedChannel = other.maxInterleavedChannel;
  this->timeToLive = other.timeToLive;
  this->layers = other.layers;
  this->minPort = other.minPort;
  this->maxPort = other.maxPort;
  this->minClientPort = other.minClientPort;
  this->maxClientPort = other.maxClientPort;
  this->minServerPort = other.minServerPort;
  this->maxServerPort = other.maxServerPort;
  this->synchronizationSourceIdentifier = other.synchronizationSourceIdentifier;
  // Every text is copied even after a failure, so that no field keeps an old value.
  bool copied = ReplaceTransportText(this->transportProtocol, other.transportProtocol);
  // The call stands left of && so that it still runs when an earlier copy has failed.
  copied = ReplaceTransportText(this->profile, other.profile) && copied;
  copied = ReplaceTransportText(this->lowerTransport, other.lowerTransport) && copied;
  copied = ReplaceTransportText(this->destination, other.destination) && copied;
  copied = ReplaceTransportText(this->mode, other.mode) && copied;
  return copied;
}

// The old text is freed before the copy is made, so the argument must not point into the field's
// own buffer.
bool ReplaceTransportText(wchar_t *&field, const wchar_t *text)
{
  FreeAndClear(field);
  field = DuplicateString(text);
  return text == nullptr || field != nullptr;
}
