#include "platform/Mutex.h"

#include "platform/Folder.h"
#include "platform/TextConversion.h"
#include "platform/Time.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{
// A recursive mutex that knows its owner, so a release by another thread is refused instead of
// being undefined behaviour.
class CRecursiveMutex
{
public:
  DWORD Acquire(DWORD milliseconds)
  {
    const std::thread::id self = std::this_thread::get_id();
    {
      std::lock_guard<std::mutex> guard(this->stateLock);
      if (this->depth > 0 && this->owner == self)
      {
        this->depth++;
        return WAIT_OBJECT_0;
      }
    }
    if (milliseconds == INFINITE)
      this->mutex.lock();
    else if (!this->mutex.try_lock_for(std::chrono::milliseconds(milliseconds)))
      return WAIT_TIMEOUT;
    std::lock_guard<std::mutex> guard(this->stateLock);
    this->owner = self;
    this->depth = 1;
    return WAIT_OBJECT_0;
  }

  // Returns the depth left after the release, or -1 if the caller does not hold the mutex.
  int Release()
  {
    std::lock_guard<std::mutex> guard(this->stateLock);
    if (this->depth == 0 || this->owner != std::this_thread::get_id())
      return -1;
    this->depth--;
    if (this->depth == 0)
    {
      this->owner = std::thread::id();
      this->mutex.unlock();
    }
    return this->depth;
  }

  // True when the calling thread is taking the mutex for the first time (depth is 1).
  bool HeldOnceByCaller()
  {
    std::lock_guard<std::mutex> guard(this->stateLock);
    return this->depth == 1 && this->owner == std::this_thread::get_id();
  }

private:
  std::timed_mutex mutex;
  std::mutex stateLock;
  std::thread::id owner;
  int depth = 0;
};

class CUnnamedMutex : public CPlatformObject
{
public:
  DWORD Wait(DWORD milliseconds) override { return this->mutex.Acquire(milliseconds); }
  bool Release() { return this->mutex.Release() >= 0; }

private:
  CRecursiveMutex mutex;
};

// Named mutex shared by every handle of the same name in this process; across processes the
// outermost hold also takes an advisory lock on a lock file in the data folder's log folder.
struct NamedMutexState
{
  CRecursiveMutex mutex;
  std::wstring name;
  int lockFile = -1;
  unsigned references = 0;
};

std::mutex registryLock;
std::map<std::wstring, NamedMutexState *> registry;

std::string LockFilePathFor(const std::wstring &name)
{
  wchar_t folder[MAX_PATH_CHARS] = {};
  if (!GetCommonAppDataFolder(folder))
    return std::string();
  std::wstring safeName;
  for (wchar_t c : name)
    safeName += (c == L'\\' || c == L'/') ? L'_' : c;
  const std::wstring path = std::wstring(folder) + L"/Team Ferrowen/Ferrowen TV Server/log/" + safeName + L".lock";
  return WideToUtf8String(path.c_str());
}

class CNamedMutex : public CPlatformObject
{
public:
  explicit CNamedMutex(NamedMutexState *state) : state(state) {}

  ~CNamedMutex() override
  {
    std::lock_guard<std::mutex> guard(registryLock);
    if (--this->state->references == 0)
    {
      for (auto it = registry.begin(); it != registry.end(); ++it)
        if (it->second == this->state)
        {
          registry.erase(it);
          break;
        }
      // A handle closed while it is held gives its lock file up with it.
      if (this->state->lockFile >= 0)
        close(this->state->lockFile);
      delete this->state;
    }
  }

  DWORD Wait(DWORD milliseconds) override
  {
    const DWORD start = GetTickCount();
    const DWORD result = this->state->mutex.Acquire(milliseconds);
    if (result != WAIT_OBJECT_0 || !this->state->mutex.HeldOnceByCaller())
      return result;
    if (this->LockFile(milliseconds, start))
      return WAIT_OBJECT_0;
    // Another process held the lock file for the whole wait.
    this->state->mutex.Release();
    return WAIT_TIMEOUT;
  }

  bool Release()
  {
    if (!this->state->mutex.HeldOnceByCaller())
      return this->state->mutex.Release() >= 0;
    this->UnlockFile();
    return this->state->mutex.Release() >= 0;
  }

private:
  // Takes the lock file of the current data folder (looked up on every outermost hold, so that
  // it always lies beside the log the holder is about to write). False only when the wait ran out.
  bool LockFile(DWORD milliseconds, DWORD start)
  {
    const std::string path = LockFilePathFor(this->state->name);
    // The folder may not exist (then the log cannot be written either): no file lock then.
    if (path.empty())
      return true;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
      return true;
    if (!LockExclusive(fd, milliseconds, start))
    {
      close(fd);
      return false;
    }
    this->state->lockFile = fd;
    return true;
  }

  // False only when the time ran out. A lock file that cannot be locked at all (an error other
  // than contention) leaves the in-process lock alone in charge.
  static bool LockExclusive(int fd, DWORD milliseconds, DWORD start)
  {
    if (milliseconds == INFINITE)
    {
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR)
      {
      }
      return true;
    }
    for (;;)
    {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
      if (errno != EWOULDBLOCK && errno != EINTR)
        return true;
      if (GetTickCount() - start >= milliseconds)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void UnlockFile()
  {
    if (this->state->lockFile < 0)
      return;
    flock(this->state->lockFile, LOCK_UN);
    close(this->state->lockFile);
    this->state->lockFile = -1;
  }

  NamedMutexState *state;
};
} // namespace

HANDLE CreateMutexW(void *, bool initialOwner, const wchar_t *name)
{
  CPlatformObject *object = nullptr;
  if (name == nullptr)
  {
    object = new (std::nothrow) CUnnamedMutex();
  }
  else
  {
    std::lock_guard<std::mutex> guard(registryLock);
    NamedMutexState *&state = registry[name];
    if (state == nullptr)
    {
      state = new (std::nothrow) NamedMutexState();
      if (state == nullptr)
      {
        registry.erase(name);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      state->name = name;
    }
    state->references++;
    object = new (std::nothrow) CNamedMutex(state);
  }
  if (object == nullptr)
  {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (initialOwner)
    object->Wait(INFINITE);
  return object;
}

bool ReleaseMutex(HANDLE mutex)
{
  CPlatformObject *object = static_cast<CPlatformObject *>(mutex);
  if (auto *unnamed = dynamic_cast<CUnnamedMutex *>(object))
    return unnamed->Release();
  if (auto *named = dynamic_cast<CNamedMutex *>(object))
    return named->Release();
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}
