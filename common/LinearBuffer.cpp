/*
 * Keeps unread bytes in one block, between readPosition and writePosition. Append copies bytes in
 * at writePosition, Peek copies them out without removing them, and Consume drops them from the
 * front and slides the remainder back to the block start. Growth goes through Resize, which
 * carries the unread bytes into a new block. A new or released buffer has null pointers and size
 * 0, so both of its computed sizes are 0.
 */
#include "common/LinearBuffer.h"

#include "platform/Memory.h"

#include <cstring>
#include <new>

CLinearBuffer::~CLinearBuffer()
{
  this->Release();
}

bool CLinearBuffer::Allocate(unsigned newSize)
{
  this->Release();
  this->block = static_cast<unsigned char *>(CoTaskMemAlloc(newSize));
  if (this->block == nullptr)
    return false;
  this->size = newSize;
  this->readPosition = this->block;
  this->writePosition = this->block;
  return true;
}

void CLinearBuffer::Release()
{
  if (this->block != nullptr)
    CoTaskMemFree(this->block);
  this->block = nullptr;
  this->readPosition = nullptr;
  this->writePosition = nullptr;
  this->size = 0;
}

unsigned CLinearBuffer::Append(const void *data, unsigned length)
{
  // All or nothing: with 10 bytes free, an append of 12 copies none and returns 0.
  if (length == 0 || data == nullptr || this->FreeSize() < length)
    return 0;
  std::memcpy(this->writePosition, data, length);
  this->writePosition += length;
  return length;
}

unsigned CLinearBuffer::AppendGrowing(const void *data, unsigned length, unsigned minimumSize)
{
  // Nothing to write must not grow the block.
  if (data == nullptr)
    return 0;
  if (this->FreeSize() < length)
  {
    // Summed in 64 bits so that it cannot wrap. Holding 6 bytes in a block of 8, an append of 5
    // with minimum 16 needs 11 and resizes to 16.
    const uint64_t needed = static_cast<uint64_t>(this->writePosition - this->block) + length;
    const uint64_t target = needed > minimumSize ? needed : minimumSize;
    if (target > 0xFFFFFFFFu || !this->Resize(static_cast<unsigned>(target)))
      return 0;
  }
  return this->Append(data, length);
}

unsigned CLinearBuffer::AppendGrowing(const void *data, unsigned length)
{
  // An empty buffer doubles to 0, so the needed size alone decides its first block.
  const uint64_t doubled = 2 * static_cast<uint64_t>(this->size);
  return this->AppendGrowing(data, length, (doubled > 0xFFFFFFFFu) ? 0xFFFFFFFFu : static_cast<unsigned>(doubled));
}

unsigned CLinearBuffer::Peek(void *destination, unsigned length) const
{
  const unsigned count = length < this->OccupiedSize() ? length : this->OccupiedSize();
  if (count > 0 && destination != nullptr)
    std::memcpy(destination, this->readPosition, count);
  return destination == nullptr ? 0 : count;
}

void CLinearBuffer::Consume(unsigned length)
{
  const unsigned occupied = this->OccupiedSize();
  const unsigned count = length < occupied ? length : occupied;
  if (count == 0)
    return;
  if (count == occupied)
  {
    this->readPosition = this->block;
    this->writePosition = this->block;
    return;
  }
  // The ranges may overlap, hence memmove: consuming 3 of 10 bytes moves 7 bytes down by 3.
  std::memmove(this->block, this->readPosition + count, occupied - count);
  this->readPosition = this->block;
  this->writePosition = this->block + (occupied - count);
}

bool CLinearBuffer::Resize(unsigned newSize)
{
  const unsigned occupied = this->OccupiedSize();
  if (newSize < occupied)
    return false;
  // The old block is freed only after the copy, so a failed resize leaves the buffer as it was.
  unsigned char *newBlock = static_cast<unsigned char *>(CoTaskMemAlloc(newSize));
  if (newBlock == nullptr)
    return false;
  if (occupied > 0)
    std::memcpy(newBlock, this->readPosition, occupied);
  if (this->block != nullptr)
    CoTaskMemFree(this->block);
  this->block = newBlock;
  this->readPosition = newBlock;
  this->writePosition = newBlock + occupied;
  this->size = newSize;
  return true;
}

CLinearBuffer *CLinearBuffer::Clone() const
{
  CLinearBuffer *copy = new (std::nothrow) CLinearBuffer();
  if (copy == nullptr)
    return nullptr;
  if (this->block == nullptr)
    return copy;
  if (!copy->Allocate(this->size))
  {
    delete copy;
    return nullptr;
  }
  copy->Append(this->readPosition, this->OccupiedSize());
  return copy;
}
