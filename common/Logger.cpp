/*
 * Turns a printf-style call into one time-stamped line and appends it to the log file. Log filters
 * by verbosity and swallows exceptions, LogV builds the line and shortens it if it is too long,
 * and WriteLine encodes it and appends it, first moving a full file to the backup name. The mutex
 * is taken before the clock is read and held until the write is over, so that lines from different
 * threads do not mix.
 */
#include "common/Logger.h"

#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "platform/File.h"
#include "platform/Folder.h"
#include "platform/Guid.h"
#include "platform/Mutex.h"
#include "platform/TextConversion.h"
#include "platform/Time.h"

#include <cstdarg>
#include <string>

namespace
{
const wchar_t *const kMutexName = L"Global\\Velmora";
// The product's folder in the data folder; the log lies in its "log" subfolder.
const wchar_t *const kProductFolder = L"Team Ferrowen/Ferrowen TV Server";
const wchar_t *const kLogFileName = L"log/Velmora.log";
const wchar_t *const kBackupFileName = L"log/Velmora.bak";
} // namespace

CLogger::CLogger(CParameterCollection *parameters)
{
  // A null handle is tolerated: ScopedMutexLock then skips locking and lines are still written.
  this->mutex = CreateMutexW(nullptr, false, kMutexName);
  if (FAILED(CoCreateGuid(&this->instanceGuid)))
    this->instanceGuid = GUID_NULL;
  // Defaults come first because SetParameters returns at once when there is no collection.
  this->maxLogSize = LOGGER_DEFAULT_MAX_LOG_SIZE;
  this->verbosity = LOGGER_DEFAULT_VERBOSITY;
  this->SetParameters(parameters);
}

CLogger::~CLogger()
{
  if (this->mutex != nullptr)
    CloseHandle(this->mutex);
  this->mutex = nullptr;
}

void CLogger::SetParameters(CParameterCollection *parameters)
{
  if (parameters == nullptr)
    return;
  // A configured 0 falls back to the default as well, since a limit of 0 would move the file to
  // the backup on every line.
  this->maxLogSize = static_cast<unsigned>(parameters->GetLongValue(L"MaxLogSize", LOGGER_DEFAULT_MAX_LOG_SIZE));
  if (this->maxLogSize == 0)
    this->maxLogSize = LOGGER_DEFAULT_MAX_LOG_SIZE;
  // Zero is kept here, unlike above: it silences every level from 1 up.
  this->verbosity = static_cast<unsigned>(parameters->GetLongValue(L"LogVerbosity", LOGGER_DEFAULT_VERBOSITY));
}

// The words are padded to nine characters so that the messages line up in the file.
const wchar_t *CLogger::GetLevelWord(unsigned level)
{
  switch (level)
  {
  case LOGGER_LEVEL_ERROR:
    return L"[Error]  ";
  case LOGGER_LEVEL_WARNING:
    return L"[Warning]";
  case LOGGER_LEVEL_INFO:
    return L"[Info]   ";
  case LOGGER_LEVEL_VERBOSE:
    return L"[Verbose]";
  case LOGGER_LEVEL_DATA:
    return L"[Data]   ";
  default:
    return L"         ";
  }
}

wchar_t *CLogger::FormatLine(const SYSTEMTIME &time, DWORD threadId, const GUID &guid, unsigned level, const wchar_t *message)
{
  CWideString guidText(FormatGuid(guid));
  if (guidText == nullptr || message == nullptr)
    return nullptr;
  return AllocFormatted(L"%02.2d-%02.2d-%04.4d %02.2d:%02.2d:%02.2d.%03.3d [%4x] [%s] %s %s\r\n", time.wDay, time.wMonth,
                        time.wYear, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds, threadId, guidText.Get(),
                        GetLevelWord(level), message);
}

// The limit is 32768 characters. For a 40000 character message in a 40080 character line, the
// fixed columns take 80, so 32768 - 80 - 64 = 32624 characters are kept and the marker reports
// 7376 left out.
wchar_t *CLogger::CutMessage(const wchar_t *message, unsigned lineLength)
{
  // Two bytes a character in the file; room kept for the marker.
  constexpr unsigned kMaximumCharacters = LOGGER_MAXIMUM_LINE_SIZE / 2;
  constexpr unsigned kMarkerRoom = 64;
  if (message == nullptr || lineLength <= kMaximumCharacters)
    return nullptr;
  const unsigned messageLength = static_cast<unsigned>(wcslen(message));
  const unsigned rest = lineLength - messageLength;
  // Also keeps the unsigned subtraction below from wrapping when the columns alone fill the line.
  if (rest + kMarkerRoom >= kMaximumCharacters)
    return nullptr;
  const unsigned kept = kMaximumCharacters - rest - kMarkerRoom;
  CWideString head(CopyRange(message, 0, kept));
  if (head == nullptr)
    return nullptr;
  return AllocFormatted(L"%s [... line cut: %u characters left out]", head.Get(), messageLength - kept);
}

void CLogger::Log(unsigned level, const wchar_t *format, ...)
{
  if (level > this->verbosity)
    return;
  va_list arguments;
  va_start(arguments, format);
  // A line that cannot be built or written is dropped, whatever refused: logging never fails its
  // caller.
  try
  {
    this->LogV(level, format, arguments);
  }
  catch (...)
  {
  }
  va_end(arguments);
}

void CLogger::LogV(unsigned level, const wchar_t *format, va_list arguments)
{
  ScopedMutexLock lock(this->mutex);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  CWideString message(AllocFormattedV(format, arguments));
  if (message == nullptr)
    return;
  CWideString line(FormatLine(now, GetCurrentThreadId(), this->instanceGuid, level, message));
  if (line == nullptr)
    return;
  // Null means that the line fits or that the cut failed; either way the full line built above is
  // the one written.
  CWideString cut(CutMessage(message, static_cast<unsigned>(wcslen(line))));
  if (cut != nullptr)
    line.Reset(FormatLine(now, GetCurrentThreadId(), this->instanceGuid, level, cut));
  if (line != nullptr && level <= this->verbosity)
    this->WriteLine(line);
}

wchar_t *CLogger::GetDataFolderPath(const wchar_t *fileName)
{
  wchar_t *folder = static_cast<wchar_t *>(CoTaskMemAlloc(MAX_PATH_CHARS * sizeof(wchar_t)));
  if (folder == nullptr)
    return nullptr;
  CWideString folderOwner(folder);
  // Terminated up front, so the buffer is a valid string even if the folder lookup writes nothing.
  folder[0] = L'\0';
  GetCommonAppDataFolder(folder);
  return AllocFormatted(L"%s/%s/%s", folder, kProductFolder, (fileName != nullptr) ? fileName : L"");
}

void CLogger::WriteLine(const wchar_t *line)
{
  // LogV already holds this mutex on the same thread; a Windows mutex lets its owner take it
  // again, and each lock releases its own turn.
  ScopedMutexLock lock(this->mutex);
  CWideString logFile(this->GetDataFolderPath(kLogFileName));
  if (logFile == nullptr)
    return;
  std::string bytes;
  // Encoded before the size check, which needs the byte count and not the character count.
  for (const wchar_t *p = line; *p != L'\0'; p++)
    AppendUtf16Le(bytes, *p);

  uint64_t size = 0;
  FileOpenAlwaysGetSize(logFile, &size);
  // With a limit of 10485760, a file of 10485700 bytes and a line of 100 bytes go over, so the old
  // file becomes the backup and the line starts a new one.
  if (size + bytes.size() > this->maxLogSize)
  {
    CWideString backupFile(this->GetDataFolderPath(kBackupFileName));
    if (backupFile != nullptr)
    {
      // MoveFileW does not replace an existing file, so the previous backup has to go first.
      DeleteFileW(backupFile);
      MoveFileW(logFile, backupFile);
    }
  }
  FileOpenAlwaysAppend(logFile, bytes.data(), bytes.size());
}
