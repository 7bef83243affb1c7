/*
 * Formats, converts, cuts and parses strings. New text comes from CoTaskMemAlloc and belongs to
 * the caller, with null standing for unusable input or a refused allocation. Wide copies largely
 * go through CopyCharacters, whose zeroed block supplies the terminator. Helpers that work in
 * standard strings run inside NullIfRefused, which turns allocation exceptions into that same
 * null. SkipWhitespace is different: it returns a pointer into the caller's text, which must not
 * be freed.
 */
#include "common/StringHelpers.h"

#include "platform/Guid.h"
#include "platform/TextConversion.h"
#include "platform/Url.h"
#include "platform/WideFormat.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <stdexcept>

namespace
{
// A fixed set that does not depend on the locale.
bool IsWhitespace(wchar_t c)
{
  return c == L'\t' || c == L'\n' || c == L'\r' || c == L' ';
}

wchar_t *AllocZeroed(size_t characters)
{
  wchar_t *block = static_cast<wchar_t *>(CoTaskMemAlloc(characters * sizeof(wchar_t)));
  if (block != nullptr)
    std::memset(block, 0, characters * sizeof(wchar_t));
  return block;
}

// The text must have at least length readable characters; it need not be terminated there, so
// callers can cut pieces out of longer strings.
wchar_t *CopyCharacters(const wchar_t *text, size_t length)
{
  wchar_t *copy = AllocZeroed(length + 1);
  if (copy != nullptr)
    std::wmemcpy(copy, text, length);
  return copy;
}

wchar_t *CopyWideString(const std::wstring &text)
{
  return CopyCharacters(text.data(), text.size());
}

// The helpers that build their text in a standard string answer null when it refuses to grow, as
// every string helper does for a refused allocation: nothing they throw may reach a caller.
template <typename TResult, typename TBody> TResult *NullIfRefused(TBody body) noexcept
{
  // Just the two exceptions of a string that cannot grow are caught. Because the function is
  // noexcept, any other one would end the program.
  try
  {
    return body();
  }
  catch (const std::bad_alloc &)
  {
    return nullptr;
  }
  catch (const std::length_error &)
  {
    return nullptr;
  }
}
} // namespace

wchar_t *AllocFormattedV(const wchar_t *format, va_list arguments)
{
  if (format == nullptr)
    return nullptr;
  // The list is walked twice, once to count and once to write, and a walk uses a list up. Each
  // pass therefore takes its own copy, and the caller's list stays usable.
  va_list counting;
  va_copy(counting, arguments);
  const int count = CountFormattedWide(format, counting);
  va_end(counting);
  if (count < 0)
    return nullptr;
  // The count leaves out the terminator: "%d" with 42 counts 2 and needs 3 characters.
  wchar_t *text = AllocZeroed(static_cast<size_t>(count) + 1);
  if (text == nullptr)
    return nullptr;
  va_list writing;
  va_copy(writing, arguments);
  const int written = FormatWideBounded(text, static_cast<size_t>(count) + 1, format, writing);
  va_end(writing);
  if (written < 0)
  {
    CoTaskMemFree(text);
    return nullptr;
  }
  return text;
}

wchar_t *AllocFormatted(const wchar_t *format, ...)
{
  va_list arguments;
  va_start(arguments, format);
  wchar_t *text = AllocFormattedV(format, arguments);
  va_end(arguments);
  return text;
}

wchar_t *FormatGuid(GUID guid)
{
  // A GUID in braces takes 38 characters and a terminator, so this is ample; StringFromGUID2
  // returns 0 when the room is too small.
  constexpr int kCharacters = 256;
  wchar_t *text = AllocZeroed(kCharacters);
  if (text == nullptr)
    return nullptr;
  if (StringFromGUID2(guid, text, kCharacters) == 0)
  {
    CoTaskMemFree(text);
    return nullptr;
  }
  return text;
}

wchar_t *DuplicateString(const wchar_t *text)
{
  return text == nullptr ? nullptr : CopyCharacters(text, std::wcslen(text));
}

char *WideToNarrow(const wchar_t *text)
{
  return NullIfRefused<char>([&]() -> char * {
    if (text == nullptr)
      return nullptr;
    for (const wchar_t *p = text; *p != L'\0'; p++)
    {
      // Each wide character is taken as a whole code point. Surrogates and values above 0x10FFFF
      // have no UTF-8 form, so the whole text is refused rather than changed.
      const uint32_t c = static_cast<uint32_t>(*p);
      if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return nullptr;
    }
    const std::string narrow = WideToUtf8String(text);
    char *result = static_cast<char *>(CoTaskMemAlloc(narrow.size() + 1));
    if (result == nullptr)
      return nullptr;
    std::memcpy(result, narrow.c_str(), narrow.size() + 1);
    return result;
  });
}

wchar_t *NarrowToWide(const char *text)
{
  return NullIfRefused<wchar_t>([&]() -> wchar_t * {
    if (text == nullptr)
      return nullptr;
    return CopyWideString(Utf8ToWideString(text));
  });
}

wchar_t *Utf8ToWide(const char *text)
{
  return NullIfRefused<wchar_t>([&]() -> wchar_t * {
    if (text == nullptr)
      return nullptr;
    const size_t length = std::strlen(text);
    // Empty text gives an empty string, so null keeps its meaning of failure.
    if (length == 0)
      return AllocZeroed(1);
    // Invalid sequences are replaced, not refused.
    std::wstring wide;
    if (IsValidUtf8(text, length))
      wide = Utf8ToWideString(text, length);
    else
    {
      const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
      size_t i = 0;
      while (i < length)
      {
        size_t run = i;
        while (run < length && bytes[run] < 0x80)
          run++;
        for (; i < run; i++)
          wide += static_cast<wchar_t>(bytes[i]);
        if (i >= length)
          break;
        // Find the longest valid sequence starting here (at most 4 bytes).
        size_t used = 0;
        // Stops at 2 because single-byte characters were already taken by the run above. The bytes
        // 41 FF C3 A9 give "A", one replacement character for FF, then the character encoded by C3
        // A9. A match may span two short characters, as the conversion handles the whole piece.
        for (size_t n = 4; n >= 2; n--)
          if (i + n <= length && IsValidUtf8(text + i, n))
          {
            used = n;
            break;
          }
        if (used == 0)
        {
          // One replacement for one bad byte; moving on by a single byte lets a valid sequence
          // right after it be found.
          wide += static_cast<wchar_t>(0xFFFD);
          i++;
        }
        else
        {
          wide += Utf8ToWideString(text + i, used);
          i += used;
        }
      }
    }
    return CopyWideString(wide);
  });
}

const wchar_t *SkipWhitespace(const wchar_t *text)
{
  if (text == nullptr)
    return nullptr;
  while (*text != L'\0' && IsWhitespace(*text))
    text++;
  return text;
}

wchar_t *TrimLeftCopy(const wchar_t *text)
{
  return DuplicateString(SkipWhitespace(text));
}

// Text of blanks alone gives an empty string, not null.
wchar_t *TrimCopy(const wchar_t *text)
{
  const wchar_t *start = SkipWhitespace(text);
  if (start == nullptr)
    return nullptr;
  size_t length = std::wcslen(start);
  while (length > 0 && IsWhitespace(start[length - 1]))
    length--;
  return CopyCharacters(start, length);
}

wchar_t *ReverseCopy(const wchar_t *text)
{
  if (text == nullptr)
    return nullptr;
  const size_t length = std::wcslen(text);
  wchar_t *copy = AllocZeroed(length + 1);
  if (copy == nullptr)
    return nullptr;
  for (size_t i = 0; i < length; i++)
    copy[i] = text[length - 1 - i];
  return copy;
}

bool EndsWithSlash(const wchar_t *text)
{
  if (text == nullptr || text[0] == L'\0')
    return false;
  return text[std::wcslen(text) - 1] == L'/';
}

// Orders by numeric character value, without locale rules, and puts null after any text. "ab"
// comes before "abc" because its terminator, 0, is compared with "c".
int CompareStrings(const wchar_t *a, const wchar_t *b)
{
  if (a == nullptr && b == nullptr)
    return 0;
  if (a == nullptr)
    return 1;
  if (b == nullptr)
    return -1;
  for (;; a++, b++)
  {
    const uint32_t ca = static_cast<uint32_t>(*a);
    const uint32_t cb = static_cast<uint32_t>(*b);
    if (ca != cb)
      return ca < cb ? -1 : 1;
    if (ca == 0)
      return 0;
  }
}

// Returns the index of the first match, or -1: "ca" in "abcab" is found at 2. A pattern length of
// 0 matches at index 0 unless textLength is 0 too.
int FindSubstring(const wchar_t *text, unsigned textLength, const wchar_t *pattern, unsigned patternLength)
{
  if (text == nullptr || pattern == nullptr)
    return -1;
  for (unsigned i = 0; i < textLength; i++)
  {
    // Bounded comparison that also stops at a terminator of either side.
    unsigned j = 0;
    while (j < patternLength && i + j < textLength && text[i + j] != L'\0' && text[i + j] == pattern[j])
      j++;
    if (j == patternLength)
      return static_cast<int>(i);
    if (text[i] == L'\0')
      break;
  }
  return -1;
}

// A start at or past the end gives null, not an empty string: for "abc", start 2 gives "c" and
// start 3 gives null.
wchar_t *CopyTail(const wchar_t *text, unsigned start)
{
  if (text == nullptr)
    return nullptr;
  const size_t length = std::wcslen(text);
  if (start >= length)
    return nullptr;
  return CopyCharacters(text + start, length - start);
}

wchar_t *CopyRange(const wchar_t *text, unsigned start, unsigned length)
{
  if (text == nullptr || length == 0)
    return nullptr;
  // Bounded scans only: parsers cut short pieces out of long texts, and measuring the whole text
  // on every call would make their walks quadratic.
  if (wcsnlen(text, static_cast<size_t>(start) + 1) <= start)
    return nullptr;
  // The piece is clipped at the end of the text: "abcdef" from 4 with length 10 gives "ef".
  return CopyCharacters(text + start, wcsnlen(text + start, length));
}

char *CopyNarrowPrefix(const char *text, unsigned maximum)
{
  if (text == nullptr || text[0] == '\0' || maximum == 0)
    return nullptr;
  // Looks at no more than maximum bytes, so text that long needs no terminator.
  const size_t length = strnlen(text, maximum);
  char *copy = static_cast<char *>(CoTaskMemAlloc(length + 1));
  if (copy == nullptr)
    return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Returns the index and width of the first line break. "a\r\nb" gives index 1 and width 2, and
// "\n\r" also counts as one break. "\n\n" gives width 1, which keeps the empty line between the
// two. The scan does not stop at a terminator, so length must stay within the text.
LineEnd FindLineEnd(const wchar_t *text, unsigned length)
{
  if (text == nullptr)
    return {-1, 0};
  for (unsigned i = 0; i < length; i++)
  {
    const wchar_t c = text[i];
    if (c != L'\r' && c != L'\n')
      continue;
    if (i + 1 < length)
    {
      const wchar_t next = text[i + 1];
      if (next != c && (next == L'\r' || next == L'\n'))
        return {static_cast<int>(i), 2};
    }
    return {static_cast<int>(i), 1};
  }
  return {-1, 0};
}

wchar_t *ReplaceWithLineFeed(const wchar_t *text, const wchar_t *pattern)
{
  if (text == nullptr || pattern == nullptr || pattern[0] == L'\0')
    return nullptr;
  const size_t patternLength = std::wcslen(pattern);
  // wcsncmp stops at the terminator, so a partial match at the end of the text reads nothing
  // beyond it.
  auto matches = [&](const wchar_t *at) { return std::wcsncmp(at, pattern, patternLength) == 0; };
  // This pass must step exactly like the writing pass below, since it sizes the result. "a--b--"
  // with pattern "--" counts 4: a, line feed, b, line feed.
  size_t count = 0;
  for (const wchar_t *p = text; *p != L'\0'; count++)
    p += matches(p) ? patternLength : 1;
  wchar_t *result = AllocZeroed(count + 1);
  if (result == nullptr)
    return nullptr;
  size_t out = 0;
  for (const wchar_t *p = text; *p != L'\0';)
  {
    if (matches(p))
    {
      result[out++] = L'\n';
      p += patternLength;
    }
    else
      result[out++] = *p++;
  }
  return result;
}

// On false the value is left untouched. Text after the digits is ignored, so "12abc" gives 12.
bool TryParseDecimal(const wchar_t *text, int &value)
{
  if (text == nullptr)
    return false;
  const wchar_t *start = SkipWhitespace(text);
  if (*start == L'\0')
    return false;
  wchar_t *end = nullptr;
  long number = std::wcstol(text, &end, 10);
  // Zero alone is no failure; it is one only when the conversion consumed nothing, which tells
  // "abc" from "0".
  if (number == 0 && end == text)
    return false;
  // The value is a signed 32-bit number: saturate like the 32-bit conversion does.
  if (number > INT_MAX)
    number = INT_MAX;
  if (number < INT_MIN)
    number = INT_MIN;
  value = static_cast<int>(number);
  return true;
}

int ParseDecimal(const wchar_t *text, int defaultValue)
{
  int value = 0;
  return TryParseDecimal(text, value) ? value : defaultValue;
}

// The length counts hex digits, two for each byte: "4A6f" gives the bytes 4A and 6F. The caller
// frees the block. A null argument or an odd length returns before the outputs are touched; later
// failures set the count to 0.
HRESULT DecodeHexString(const wchar_t *text, unsigned length, unsigned char **bytes, unsigned *count)
{
  if (text == nullptr || bytes == nullptr || count == nullptr)
    return E_POINTER;
  if (length % 2 != 0)
    return E_INVALIDARG;
  *count = length / 2;
  *bytes = static_cast<unsigned char *>(CoTaskMemAlloc(*count + 1));
  if (*bytes == nullptr)
  {
    *count = 0;
    return E_OUTOFMEMORY;
  }
  // The block has one byte more than the count, so decoded text is terminated, and a length of 0
  // still asks for a real block.
  std::memset(*bytes, 0, *count + 1);
  auto digit = [](wchar_t c) -> int {
    if (c >= L'0' && c <= L'9')
      return c - L'0';
    if (c >= L'A' && c <= L'F')
      return c - L'A' + 10;
    if (c >= L'a' && c <= L'f')
      return c - L'a' + 10;
    return -1;
  };
  for (unsigned i = 0; i < *count; i++)
  {
    // The low digit is read only after the high one is valid: a terminator inside the given
    // length then stops the loop before anything beyond it is read.
    const int high = digit(text[2 * i]);
    const int low = (high < 0) ? -1 : digit(text[2 * i + 1]);
    if (high < 0 || low < 0)
    {
      FreeAndClear(*bytes);
      *count = 0;
      return E_INVALIDARG;
    }
    (*bytes)[i] = static_cast<unsigned char>((high << 4) | low);
  }
  return S_OK;
}

bool IsCompleteUrl(const wchar_t *text)
{
  if (text == nullptr)
    return false;
  URL_COMPONENTSW *components = static_cast<URL_COMPONENTSW *>(CoTaskMemAlloc(sizeof(URL_COMPONENTSW)));
  if (components == nullptr)
    return false;
  // Null pointers with nonzero lengths make InternetCrackUrlW point into the given text instead of
  // copying the parts, so no part buffers are needed. The parts are ignored; only success counts.
  std::memset(components, 0, sizeof(URL_COMPONENTSW));
  components->dwStructSize = sizeof(URL_COMPONENTSW);
  components->dwSchemeLength = 1;
  components->dwHostNameLength = 1;
  components->dwUserNameLength = 1;
  components->dwPasswordLength = 1;
  components->dwUrlPathLength = 1;
  components->dwExtraInfoLength = 1;
  const bool complete = InternetCrackUrlW(text, 0, 0, components);
  CoTaskMemFree(components);
  return complete;
}

wchar_t *CombineUrl(const wchar_t *base, const wchar_t *reference)
{
  return NullIfRefused<wchar_t>([&]() -> wchar_t * {
    if (base == nullptr || reference == nullptr)
      return nullptr;
    // A blank reference means the base itself, and a complete one replaces the base entirely.
    if (*SkipWhitespace(reference) == L'\0')
      return DuplicateString(base);
    if (IsCompleteUrl(reference))
      return DuplicateString(reference);
    std::wstring combined(base);
    // One slash is dropped from each side and one put back, so "a/b/" and "/c" give "a/b/c". The
    // reference is always added after the full base path, even when it starts with a slash.
    if (!combined.empty() && combined.back() == L'/')
      combined.pop_back();
    combined += L'/';
    combined += (reference[0] == L'/') ? reference + 1 : reference;
    return CopyWideString(combined);
  });
}

wchar_t *MaskUrlPassword(const wchar_t *text)
{
  return NullIfRefused<wchar_t>([&]() -> wchar_t * {
    if (text == nullptr)
      return nullptr;
    std::wstring masked(text);
    size_t searchFrom = 0;
    for (;;)
    {
      const size_t schemeEnd = masked.find(L"://", searchFrom);
      if (schemeEnd == std::wstring::npos)
        break;
      const size_t authorityStart = schemeEnd + 3;
      size_t authorityEnd = authorityStart;
      // Quotes, angle brackets and blanks end the authority too, because the URL may sit inside a
      // longer message.
      while (authorityEnd < masked.size() && std::wcschr(L"/?# \t\r\n'\"<>", masked[authorityEnd]) == nullptr)
        authorityEnd++;
      // The last @ is used, so a password that itself contains one is masked whole.
      const size_t at = masked.rfind(L'@', authorityEnd == 0 ? 0 : authorityEnd - 1);
      if (at != std::wstring::npos && at >= authorityStart && at < authorityEnd)
      {
        // The colon must come before the @; one after it introduces a port. A user name without a
        // password stays as it is.
        const size_t colon = masked.find(L':', authorityStart);
        if (colon != std::wstring::npos && colon < at)
        {
          masked.replace(colon + 1, at - colon - 1, L"***");
          authorityEnd = colon + 1 + 3 + (authorityEnd - at);
        }
      }
      // Going on behind this authority masks further URLs in the same text and makes sure the loop
      // ends.
      searchFrom = authorityEnd;
    }
    return CopyWideString(masked);
  });
}
