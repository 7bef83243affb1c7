/*
 * Moves bit fields between octet arrays and integers, one bit at a time except for whole octets at
 * an aligned position. The reader's position keeps advancing past the end, so it can exceed the
 * size.
 */
#include "depacketizer/BitReader.h"

uint32_t CBitReader::Read(unsigned bits)
{
  uint32_t value = 0;
  for (unsigned i = 0; i < bits; i++)
  {
    unsigned bit = 0;
    if (this->position < this->sizeInBits)
      bit = (this->data[this->position / 8] >> (7 - this->position % 8)) & 1;
    else
      this->overrun = true;
    this->position++;
    value = (value << 1) | bit;
  }
  return value;
}

void CBitReader::Skip(size_t bits)
{
  this->position += bits;
  if (this->position > this->sizeInBits)
    this->overrun = true;
}

void CBitWriter::Write(uint32_t value, unsigned bits)
{
  // Write(5, 3) on an empty writer sets the top three bits of a fresh zero octet: A0 hex.
  for (unsigned i = bits; i > 0; i--)
  {
    if (this->sizeInBits % 8 == 0)
      this->bytes.push_back(0);
    if (((value >> (i - 1)) & 1) != 0)
      this->bytes.back() |= static_cast<uint8_t>(0x80 >> (this->sizeInBits % 8));
    this->sizeInBits++;
  }
}

void CBitWriter::Copy(CBitReader &reader, size_t bits)
{
  for (; bits >= 32; bits -= 32)
    Write(reader.Read(32), 32);
  // The remainder may be 0 bits, which reads and writes nothing.
  Write(reader.Read(static_cast<unsigned>(bits)), static_cast<unsigned>(bits));
}

void CBitWriter::WriteBytes(const uint8_t *data, size_t size)
{
  if (this->sizeInBits % 8 == 0)
  {
    this->bytes.insert(this->bytes.end(), data, data + size);
    this->sizeInBits += size * 8;
    return;
  }
  for (size_t i = 0; i < size; i++)
    Write(data[i], 8);
}

void CBitWriter::Align()
{
  // The unused bits of the last octet are already zero, so only the count has to move.
  this->sizeInBits = this->bytes.size() * 8;
}
