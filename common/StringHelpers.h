#pragma once

// Wide-string helpers. Every string is a null-terminated wide string in a block of the task
// allocator; a helper that returns a string returns a new block owned by the caller (free it with
// CoTaskMemFree). A null argument gives a null (or neutral) result, never a failure.

#include "platform/Memory.h"
#include "platform/Types.h"

#include <cstdarg>

// Allocation and formatting ("%s" takes a wide string).
wchar_t *AllocFormatted(const wchar_t *format, ...);
wchar_t *AllocFormattedV(const wchar_t *format, va_list arguments);
wchar_t *FormatGuid(GUID guid);
wchar_t *DuplicateString(const wchar_t *text);

// Conversions between 8-bit text (UTF-8) and wide strings.
char *WideToNarrow(const wchar_t *text);
wchar_t *NarrowToWide(const char *text);
wchar_t *Utf8ToWide(const char *text);

// Inspection and cutting.
const wchar_t *SkipWhitespace(const wchar_t *text);
wchar_t *TrimLeftCopy(const wchar_t *text);
wchar_t *TrimCopy(const wchar_t *text);
wchar_t *ReverseCopy(const wchar_t *text);
bool EndsWithSlash(const wchar_t *text);
int CompareStrings(const wchar_t *a, const wchar_t *b);
int FindSubstring(const wchar_t *text, unsigned textLength, const wchar_t *pattern, unsigned patternLength);
wchar_t *CopyTail(const wchar_t *text, unsigned start);
wchar_t *CopyRange(const wchar_t *text, unsigned start, unsigned length);
char *CopyNarrowPrefix(const char *text, unsigned maximum);

struct LineEnd
{
  int position;          // index of the first CR or LF, -1 if none
  int terminatorLength;  // 1 or 2 (CR LF and LF CR are one terminator), 0 if none
};
LineEnd FindLineEnd(const wchar_t *text, unsigned length);
wchar_t *ReplaceWithLineFeed(const wchar_t *text, const wchar_t *pattern);
// A base-10 number at the start of the text (after white space), saturated to 32 bits; false
// (and the value unchanged) when the text does not start with one.
bool TryParseDecimal(const wchar_t *text, int &value);
int ParseDecimal(const wchar_t *text, int defaultValue);
HRESULT DecodeHexString(const wchar_t *text, unsigned length, unsigned char **bytes, unsigned *count);

// URLs.
bool IsCompleteUrl(const wchar_t *text);
wchar_t *CombineUrl(const wchar_t *base, const wchar_t *reference);
// A copy of the text with the password of every "scheme://user:password@" it contains shown as
// "***", for log lines: URLs may carry credentials. Null for null.
wchar_t *MaskUrlPassword(const wchar_t *text);

// Frees a task-allocator block and sets the pointer to null.
template <typename T> void FreeAndClear(T *&pointer)
{
  if (pointer != nullptr)
    CoTaskMemFree(const_cast<void *>(static_cast<const void *>(pointer)));
  pointer = nullptr;
}

// Destroys an owned object and sets the pointer to null.
template <typename T> void DeleteAndClear(T *&pointer)
{
  delete pointer;
  pointer = nullptr;
}

// Owns one task-allocator block for the length of a scope.
template <typename T> class CTaskMemPtr
{
public:
  explicit CTaskMemPtr(T *pointer = nullptr) : pointer(pointer) {}
  ~CTaskMemPtr() { FreeAndClear(this->pointer); }
  CTaskMemPtr(const CTaskMemPtr &) = delete;
  CTaskMemPtr &operator=(const CTaskMemPtr &) = delete;

  T *Get() const { return this->pointer; }
  operator T *() const { return this->pointer; }
  T *Release()
  {
    T *result = this->pointer;
    this->pointer = nullptr;
    return result;
  }
  void Reset(T *value = nullptr)
  {
    FreeAndClear(this->pointer);
    this->pointer = value;
  }

private:
  T *pointer;
};

using CWideString = CTaskMemPtr<wchar_t>;
using CNarrowString = CTaskMemPtr<char>;
