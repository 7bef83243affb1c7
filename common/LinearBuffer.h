#pragma once

// One contiguous byte block with a read and a write position; unread bytes are moved back to the
// block start whenever bytes are dropped, so the free room is always at the end.

#include "platform/Types.h"

class CLinearBuffer
{
public:
  CLinearBuffer() = default;
  ~CLinearBuffer();
  CLinearBuffer(const CLinearBuffer &) = delete;
  CLinearBuffer &operator=(const CLinearBuffer &) = delete;

  bool Allocate(unsigned size);
  void Release();
  unsigned OccupiedSize() const { return static_cast<unsigned>(this->writePosition - this->readPosition); }
  unsigned FreeSize() const { return static_cast<unsigned>(this->block + this->size - this->writePosition); }
  unsigned GetSize() const { return this->size; }
  // The unread bytes, in place (valid until the next change of the buffer).
  const unsigned char *GetReadPosition() const { return this->readPosition; }

  unsigned Append(const void *data, unsigned length);
  // Appends, first growing the block to at least minimumSize when the bytes do not fit.
  unsigned AppendGrowing(const void *data, unsigned length, unsigned minimumSize);
  // Appends, first growing the block to at least twice its size when the bytes do not fit, so
  // that a buffer filled by many appends is copied a logarithmic number of times.
  unsigned AppendGrowing(const void *data, unsigned length);
  unsigned Peek(void *destination, unsigned length) const;
  void Consume(unsigned length);
  bool Resize(unsigned newSize);
  CLinearBuffer *Clone() const;

  unsigned char *block = nullptr;
  unsigned char *readPosition = nullptr;
  unsigned char *writePosition = nullptr;
  unsigned size = 0;
};
