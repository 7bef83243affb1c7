/*
 * Performs the logger's file operations directly on POSIX calls, converting each wide path to
 * UTF-8 first. The two FileOpenAlways functions share OpenAlways, which creates a missing file,
 * and close the descriptor before they return. When an open, unlink or rename fails, its errno
 * goes through ErrorFromErrno into SetLastError.
 */
#include "platform/File.h"

#include "platform/TextConversion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace
{
// An errno without a case here reaches the caller as its own number, so ENOSPC arrives as 28.
DWORD ErrorFromErrno(int error)
{
  switch (error)
  {
  case ENOENT:
  case ENOTDIR:
    return ERROR_FILE_NOT_FOUND;
  case EACCES:
  case EPERM:
    return ERROR_ACCESS_DENIED;
  default:
    return static_cast<DWORD>(error);
  }
}

int OpenAlways(const wchar_t *path, int flags)
{
  if (path == nullptr)
    return -1;
  const std::string narrow = WideToUtf8String(path);
  const int fd = open(narrow.c_str(), flags | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0)
    SetLastError(ErrorFromErrno(errno));
  return fd;
}
} // namespace

bool FileOpenAlwaysGetSize(const wchar_t *path, uint64_t *size)
{
  if (size != nullptr)
    *size = 0;
  const int fd = OpenAlways(path, O_RDONLY);
  if (fd < 0)
    return false;
  struct stat info{};
  const bool ok = fstat(fd, &info) == 0;
  if (ok && size != nullptr)
    *size = static_cast<uint64_t>(info.st_size);
  close(fd);
  return ok;
}

bool FileOpenAlwaysAppend(const wchar_t *path, const void *data, size_t length)
{
  const int fd = OpenAlways(path, O_WRONLY | O_APPEND);
  if (fd < 0)
    return false;
  const char *bytes = static_cast<const char *>(data);
  size_t written = 0;
  while (written < length)
  {
    // write may take only part of the bytes, so each round goes on behind what is already written:
    // of 100 bytes with 60 taken, the next call offers the last 40.
    const ssize_t result = write(fd, bytes + written, length - written);
    if (result < 0 && errno == EINTR)
      continue;
    if (result <= 0)
      break;
    written += static_cast<size_t>(result);
  }
  close(fd);
  return written == length;
}

bool DeleteFileW(const wchar_t *path)
{
  if (path == nullptr)
    return false;
  if (unlink(WideToUtf8String(path).c_str()) == 0)
    return true;
  SetLastError(ErrorFromErrno(errno));
  return false;
}

bool MoveFileW(const wchar_t *from, const wchar_t *to)
{
  if (from == nullptr || to == nullptr)
    return false;
  if (std::rename(WideToUtf8String(from).c_str(), WideToUtf8String(to).c_str()) == 0)
    return true;
  SetLastError(ErrorFromErrno(errno));
  return false;
}
