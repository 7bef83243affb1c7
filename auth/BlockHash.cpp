/*
 * Gathers input into 64-byte blocks for ProcessBlock and adds the closing padding.
 */
#include "auth/BlockHash.h"

#include <cstring>

void CBlockHash::Update(const void *data, size_t length)
{
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  this->totalLength += length;
  while (length > 0)
  {
    const size_t room = sizeof(this->buffer) - this->buffered;
    const size_t take = (length < room) ? length : room;
    std::memcpy(this->buffer + this->buffered, bytes, take);
    this->buffered += take;
    bytes += take;
    length -= take;
    if (this->buffered == sizeof(this->buffer))
    {
      this->ProcessBlock(this->buffer);
      this->buffered = 0;
    }
  }
}

void CBlockHash::StartBlocks()
{
  this->totalLength = 0;
  this->buffered = 0;
}

void CBlockHash::Pad(LengthOrder order)
{
  // Taken first, because the Update calls below also raise totalLength.
  const uint64_t bitLength = this->totalLength * 8;
  const uint8_t one = 0x80;
  const uint8_t zero = 0;
  this->Update(&one, 1);
  // For 3 message bytes, 0x80 makes 4 and 52 zeros reach 56. Past 56, the zeros fill this block
  // and run on into another.
  while (this->buffered != kLengthOffset)
    this->Update(&zero, 1);
  uint8_t lengthBytes[8];
  for (int i = 0; i < 8; i++)
    lengthBytes[i] = static_cast<uint8_t>(bitLength >> ((order == LengthOrder::LittleEndian) ? 8 * i : 56 - 8 * i));
  this->Update(lengthBytes, sizeof(lengthBytes));
}
