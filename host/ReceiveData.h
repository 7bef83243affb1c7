#pragma once

// The records the host passes to the protocol plug-in when it pulls data and queries lengths.

#include "common/MediaPacket.h"
#include "platform/Types.h"

// The stream's total length as the plug-in last reported it.
struct CSetTotalLength
{
  int64_t length = 0;
  bool estimate = false; // the length is an estimate
  bool valid = false;    // the length is set
};

// The position of the stream's last byte, written once when the stream ends.
struct CEndOfStreamReached
{
  int64_t streamPosition = 0;
  bool valid = false;
};

class CReceiveData
{
public:
  CReceiveData() : mediaPackets(new CMediaPacketCollection()) {}
  ~CReceiveData() { delete this->mediaPackets; }
  CReceiveData(const CReceiveData &) = delete;
  CReceiveData &operator=(const CReceiveData &) = delete;

  CSetTotalLength *GetTotalLength() { return &this->totalLength; }
  CMediaPacketCollection *GetMediaPacketCollection() { return this->mediaPackets; }
  CEndOfStreamReached *GetEndOfStreamReached() { return &this->endOfStream; }

  CSetTotalLength totalLength;
  CMediaPacketCollection *mediaPackets;
  CEndOfStreamReached endOfStream;
};

struct CStreamAvailableLength
{
  HRESULT queryResult = S_OK;
  int64_t availableLength = 0;
};
