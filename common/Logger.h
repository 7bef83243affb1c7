#pragma once

// The instance's logger: appends UTF-16LE lines (CR LF) to the shared log file in the data
// folder, serialised across threads and processes by the named mutex "Global\Velmora", and keeps
// one backup when the file would grow past "MaxLogSize".

#include "common/ParameterCollection.h"
#include "platform/Types.h"

#include <cstdarg>

constexpr unsigned LOGGER_LEVEL_ERROR = 1;
constexpr unsigned LOGGER_LEVEL_WARNING = 2;
constexpr unsigned LOGGER_LEVEL_INFO = 3;
constexpr unsigned LOGGER_LEVEL_VERBOSE = 4;
constexpr unsigned LOGGER_LEVEL_DATA = 5;

constexpr unsigned LOGGER_DEFAULT_MAX_LOG_SIZE = 10485760;
constexpr unsigned LOGGER_DEFAULT_VERBOSITY = 4;
// The largest line in the file, in bytes: a longer message is cut and marked, so that one line
// (a whole session description, say) cannot take the file far past "MaxLogSize".
constexpr unsigned LOGGER_MAXIMUM_LINE_SIZE = 65536;

// The usual texts of entry and exit lines.
#define METHOD_START_FORMAT L"%s: %s: Start"
#define METHOD_END_FORMAT L"%s: %s: End"
#define METHOD_END_FAIL_FORMAT L"%s: %s: End, Fail"
#define METHOD_END_FAIL_RESULT_FORMAT L"%s: %s: End, Fail, result: 0x%08X"
#define METHOD_MESSAGE_FORMAT L"%s: %s: %s"

class CLogger
{
public:
  explicit CLogger(CParameterCollection *parameters);
  ~CLogger();
  CLogger(const CLogger &) = delete;
  CLogger &operator=(const CLogger &) = delete;

  void SetParameters(CParameterCollection *parameters);
  void Log(unsigned level, const wchar_t *format, ...);
  // The log folder path with the file name appended ("<data folder>/Team Ferrowen/Ferrowen TV Server/<file>").
  wchar_t *GetDataFolderPath(const wchar_t *fileName);

  // True when a line of this level would be written (callers on hot paths check before formatting).
  bool IsEnabled(unsigned level) const { return level <= this->verbosity; }
  static const wchar_t *GetLevelWord(unsigned level);
  // The line as it is written, without the time and thread columns' live values: for tests.
  static wchar_t *FormatLine(const SYSTEMTIME &time, DWORD threadId, const GUID &guid, unsigned level, const wchar_t *message);
  // The message cut so that its line fits LOGGER_MAXIMUM_LINE_SIZE, with a marker that says how
  // much was left out; null when the line fits as it is (or the copy fails).
  static wchar_t *CutMessage(const wchar_t *message, unsigned lineLength);

  GUID instanceGuid;
  HANDLE mutex;
  unsigned maxLogSize;
  unsigned verbosity;

private:
  void LogV(unsigned level, const wchar_t *format, va_list arguments);
  void WriteLine(const wchar_t *line);
};

// Logs through a logger that may be absent.
#define LOG(logger, level, ...)                                                                    \
  do                                                                                               \
  {                                                                                                \
    if ((logger) != nullptr && (logger)->IsEnabled(level))                                         \
      (logger)->Log((level), __VA_ARGS__);                                                         \
  } while (0)
