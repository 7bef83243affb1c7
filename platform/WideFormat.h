#pragma once

// Wide printf-style formatting with the system's conventions: in every format string "%s" takes
// a wide string and "%c" a wide character ("%S" a narrow string). The glibc wide formatter reads
// "%s" as narrow, so formats are translated before they reach it.

#include "platform/Types.h"

#include <cstdarg>
#include <string>

// The format rewritten for the C library's wide formatter.
std::wstring TranslateWideFormat(const wchar_t *format);
// Number of characters the formatted text has (without terminator); -1 on a formatting error.
int CountFormattedWide(const wchar_t *format, va_list arguments);
// Formats into buffer (at most count characters including the terminator); the characters written
// without terminator, or -1 if the text did not fit or formatting failed.
int FormatWideBounded(wchar_t *buffer, size_t count, const wchar_t *format, va_list arguments);
