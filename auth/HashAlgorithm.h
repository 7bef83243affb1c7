#pragma once

// The message digests the Digest authentication scheme computes its answers with. Each algorithm
// takes bytes in pieces and gives its digest once; ComputeHex gives the lower-case hexadecimal
// text the scheme exchanges. Written here rather than taken from a library: the plug-in's runtime
// dependencies stay libcurl and the C/C++ runtime.

#include <cstddef>
#include <cstdint>
#include <string>

class CHashAlgorithm
{
public:
  CHashAlgorithm() = default;
  CHashAlgorithm(const CHashAlgorithm &) = delete;
  CHashAlgorithm &operator=(const CHashAlgorithm &) = delete;
  virtual ~CHashAlgorithm() = default;

  // Size of the digest in bytes.
  virtual unsigned GetDigestSize() const = 0;
  // Starts a new digest.
  virtual void Reset() = 0;
  virtual void Update(const void *data, size_t length) = 0;
  // Writes GetDigestSize() bytes; the object must be Reset before it is used again.
  virtual void Finish(uint8_t *digest) = 0;

  // The digest of the text as lower-case hexadecimal (starts from Reset).
  std::string ComputeHex(const std::string &text);
};

// Lower-case hexadecimal of the bytes.
std::string ToLowerHex(const uint8_t *bytes, size_t count);
