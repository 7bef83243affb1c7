#pragma once

// What the fuzz targets check for one input, beyond "it did not crash". The fuzz targets and the
// corpus replay test (tests/fuzz/) run the same checks, so an input that once
// broke an invariant keeps being checked the same way in every test run.
//
// A check answers the first broken invariant as text, or an empty text when all of them hold.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

namespace fuzzchecks
{
// Collects the first broken invariant of one input.
class CInvariants
{
public:
  void Expect(bool condition, const char *what, int line)
  {
    if (!condition && this->failure.empty())
      this->failure = std::string(what) + " (line " + std::to_string(line) + ")";
  }
  // Adds context to the failure already recorded ("in the reparse: ...").
  void Prefix(const std::string &context)
  {
    if (!this->failure.empty())
      this->failure = context + ": " + this->failure;
  }
  bool Holds() const { return this->failure.empty(); }
  const std::string &Failure() const { return this->failure; }

private:
  std::string failure;
};

#define FUZZ_EXPECT(invariants, condition) (invariants).Expect(static_cast<bool>(condition), #condition, __LINE__)

using CheckFunction = std::string (*)(const uint8_t *data, size_t size);

// A heap block of exactly the given bytes and no more (no terminator), so that AddressSanitizer
// reports any read past the input's end.
class CExactBytes
{
public:
  CExactBytes(const uint8_t *data, size_t size) : block(new unsigned char[size == 0 ? 1 : size]), size(size)
  {
    if (size > 0)
      std::memcpy(this->block.get(), data, size);
  }
  const unsigned char *Get() const { return this->block.get(); }
  unsigned Size() const { return static_cast<unsigned>(this->size); }

private:
  std::unique_ptr<unsigned char[]> block;
  size_t size;
};

// A wide string in a heap block of exactly its characters and the terminator.
class CExactText
{
public:
  explicit CExactText(const std::wstring &text) : block(new wchar_t[text.size() + 1]), length(text.size())
  {
    std::wmemcpy(this->block.get(), text.c_str(), text.size() + 1);
  }
  const wchar_t *Get() const { return this->block.get(); }
  unsigned Length() const { return static_cast<unsigned>(this->length); }

private:
  std::unique_ptr<wchar_t[]> block;
  size_t length;
};

inline std::wstring Text(const wchar_t *text)
{
  return (text == nullptr) ? std::wstring(L"<null>") : std::wstring(text);
}

inline bool SameText(const wchar_t *a, const wchar_t *b)
{
  if (a == nullptr || b == nullptr)
    return a == b;
  return std::wcscmp(a, b) == 0;
}

inline bool IsText(const wchar_t *text, const wchar_t *expected)
{
  return text != nullptr && std::wcscmp(text, expected) == 0;
}

// Reads every character of a held string, so that a string without terminator or in freed
// memory shows under the sanitizer; the length is returned for checks that want it.
inline size_t TouchText(const wchar_t *text)
{
  return (text == nullptr) ? 0 : std::wcslen(text);
}

// Reads every octet of a held buffer (the sum keeps the reads from being optimised away).
inline unsigned TouchBytes(const unsigned char *bytes, unsigned count)
{
  unsigned sum = 0;
  for (unsigned i = 0; i < count; i++)
    sum += bytes[i];
  return sum;
}

// Takes structured values from the fuzz input one after the other; past its end every value is 0.
class CInputReader
{
public:
  CInputReader(const uint8_t *data, size_t size) : data(data), size(size) {}

  uint8_t Byte() { return (this->position < this->size) ? this->data[this->position++] : 0; }
  bool Flag() { return (this->Byte() & 1) != 0; }
  uint32_t Number()
  {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++)
      value = (value << 8) | this->Byte();
    return value;
  }
  // 1 to maximum characters from the alphabet.
  std::wstring Token(const wchar_t *alphabet, unsigned maximum)
  {
    const size_t letters = std::wcslen(alphabet);
    const unsigned length = 1 + this->Byte() % maximum;
    std::wstring token;
    for (unsigned i = 0; i < length; i++)
      token += alphabet[this->Byte() % letters];
    return token;
  }

private:
  const uint8_t *data;
  size_t size;
  size_t position = 0;
};

// The libFuzzer entry of a check: a broken invariant is a finding like a crash.
inline int RunFuzzInput(CheckFunction check, const uint8_t *data, size_t size)
{
  const std::string failure = check(data, size);
  if (!failure.empty())
  {
    std::fprintf(stderr, "invariant broken: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
} // namespace fuzzchecks
