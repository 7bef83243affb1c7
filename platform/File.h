#pragma once

// The few file operations the logger needs. Paths are wide strings; every call opens and closes
// the file, so no handle stays open between calls.

#include "platform/Types.h"

// Opens the file (creating it if missing) and reads its size; false if it cannot be opened.
bool FileOpenAlwaysGetSize(const wchar_t *path, uint64_t *size);
// Opens the file (creating it if missing), writes the bytes at its end with write-through, closes it.
bool FileOpenAlwaysAppend(const wchar_t *path, const void *data, size_t length);
bool DeleteFileW(const wchar_t *path);
bool MoveFileW(const wchar_t *from, const wchar_t *to);
