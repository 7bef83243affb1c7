#pragma once

// SHA-256: the digest of the Digest scheme when a server names "SHA-256".

#include "auth/BlockHash.h"

class CSha256Hash : public CBlockHash
{
public:
  static constexpr unsigned DIGEST_SIZE = 32;

  CSha256Hash();

  unsigned GetDigestSize() const override;
  void Reset() override;
  void Finish(uint8_t *digest) override;

private:
  void ProcessBlock(const uint8_t *block) override;

  uint32_t state[8];
};
