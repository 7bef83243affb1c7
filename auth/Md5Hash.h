#pragma once

// MD5: the digest of the Digest scheme when a server names no algorithm or "MD5".

#include "auth/HashAlgorithm.h"

class CMd5Hash : public CHashAlgorithm
{
public:
  static constexpr unsigned DIGEST_SIZE = 16;

  CMd5Hash();

  unsigned GetDigestSize() const override;
  void Reset() override;
  void Update(const void *data, size_t length) override;
  void Finish(uint8_t *digest) override;

private:
  void ProcessBlock(const uint8_t *block);

  uint32_t state[4];
  uint64_t totalLength = 0;
  uint8_t buffer[64];
  size_t buffered = 0;
};
