#pragma once

// Conversions between the system's wide strings and the 8-bit text Linux speaks (UTF-8).

#include <string>

// UTF-8 of a wide string; characters that are not Unicode scalar values become U+FFFD.
std::string WideToUtf8String(const wchar_t *text);
// Wide string from UTF-8; bytes that do not form valid UTF-8 map one to one onto U+0000-U+00FF,
// so text in another 8-bit encoding is never refused.
std::wstring Utf8ToWideString(const char *text);
std::wstring Utf8ToWideString(const char *text, size_t length);
// True when the bytes are valid UTF-8.
bool IsValidUtf8(const char *text, size_t length);
// Appends one wide character as UTF-16LE code units (a surrogate pair above U+FFFF).
void AppendUtf16Le(std::string &out, wchar_t c);
