#pragma once

// The unit handed to the host: stream bytes with the stream positions of the first and last byte.
// The host receives packets into its own collection and destroys them through the virtual
// destructor, so the field order is shared with it.

#include "common/Collection.h"
#include "common/LinearBuffer.h"

class CMediaPacket
{
public:
  CMediaPacket();
  virtual ~CMediaPacket();
  CMediaPacket(const CMediaPacket &) = delete;
  CMediaPacket &operator=(const CMediaPacket &) = delete;

  CLinearBuffer *GetBuffer() const { return this->buffer; }
  int64_t GetStartPosition() const { return this->startPosition; }
  int64_t GetEndPosition() const { return this->endPosition; }
  void SetStartPosition(int64_t position) { this->startPosition = position; }
  void SetEndPosition(int64_t position) { this->endPosition = position; }

  uint32_t hostWord = 0; // belongs to the host; never set or read here
  CLinearBuffer *buffer;
  int64_t startPosition;
  int64_t endPosition;
  int64_t hostValue; // belongs to the host; -1 at construction
};

class CMediaPacketCollection : public CCollection<CMediaPacket>
{
public:
  ~CMediaPacketCollection() override { this->Clear(); }
  // Packets are not copied.
  CMediaPacket *CloneItem(CMediaPacket *) const override { return nullptr; }
};
