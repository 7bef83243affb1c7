#pragma once

// MD5: the digest of the Digest scheme when a server names no algorithm or "MD5".

#include "auth/BlockHash.h"

class CMd5Hash : public CBlockHash
{
public:
  static constexpr unsigned DIGEST_SIZE = 16;

  CMd5Hash();

  unsigned GetDigestSize() const override;
  void Reset() override;
  void Finish(uint8_t *digest) override;

private:
  void ProcessBlock(const uint8_t *block) override;

  uint32_t state[4];
};
