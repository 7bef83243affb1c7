#pragma once

// A digest computed over 64-byte blocks with the padding MD5 and SHA-256 share: the bytes are
// gathered into blocks, and the last block gets a 1 bit, zeros, and the message length in bits
// (in the byte order of the algorithm). The algorithm itself is ProcessBlock.

#include "auth/HashAlgorithm.h"

class CBlockHash : public CHashAlgorithm
{
public:
  void Update(const void *data, size_t length) override;

protected:
  enum class LengthOrder
  {
    LittleEndian,
    BigEndian,
  };

  // No byte taken yet (part of each algorithm's Reset).
  void StartBlocks();
  // Appends the padding and the length; every block has then been processed.
  void Pad(LengthOrder order);
  virtual void ProcessBlock(const uint8_t *block) = 0;

private:
  static constexpr size_t kBlockSize = 64;
  // Where the length starts in the last block.
  static constexpr size_t kLengthOffset = kBlockSize - 8;

  uint64_t totalLength = 0;
  uint8_t buffer[kBlockSize];
  size_t buffered = 0;
};
