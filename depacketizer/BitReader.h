#pragma once

// Reading and writing bit fields most significant bit first, as the AAC headers and
// configurations are laid out. The reader answers 0 past its end and remembers that it ran out.

#include <cstddef>
#include <cstdint>
#include <vector>

class CBitReader
{
public:
  CBitReader(const uint8_t *data, size_t size) : data(data), sizeInBits(size * 8) {}

  // Up to 32 bits.
  uint32_t Read(unsigned bits);
  void Skip(size_t bits);
  size_t GetPosition() const { return this->position; }
  size_t GetRemaining() const { return this->position < this->sizeInBits ? this->sizeInBits - this->position : 0; }
  // True once a read went past the end.
  bool IsOverrun() const { return this->overrun; }

private:
  const uint8_t *data;
  size_t sizeInBits;
  size_t position = 0;
  bool overrun = false;
};

class CBitWriter
{
public:
  // Up to 32 bits.
  void Write(uint32_t value, unsigned bits);
  // Copies `bits` bits of `reader` from its position on.
  void Copy(CBitReader &reader, size_t bits);
  void WriteBytes(const uint8_t *data, size_t size);
  // Pads with zero bits to the next octet.
  void Align();
  size_t GetSizeInBits() const { return this->sizeInBits; }
  std::vector<uint8_t> &GetBytes() { return this->bytes; }

private:
  std::vector<uint8_t> bytes;
  size_t sizeInBits = 0;
};
