#include "auth/HashAlgorithm.h"

#include <memory>

std::string CHashAlgorithm::ComputeHex(const std::string &text)
{
  this->Reset();
  this->Update(text.data(), text.size());
  const unsigned size = this->GetDigestSize();
  std::unique_ptr<uint8_t[]> digest(new uint8_t[size]);
  this->Finish(digest.get());
  return ToLowerHex(digest.get(), size);
}

std::string ToLowerHex(const uint8_t *bytes, size_t count)
{
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (size_t i = 0; i < count; i++)
  {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0F];
  }
  return hex;
}
