#pragma once

// Reading the plug-in's log: the lines one plug-in instance wrote during this run. The log is
// UTF-16LE text shared by every instance and process; each line names its instance's GUID.

#include <cstdint>
#include <string>
#include <vector>

// Log levels as the plug-in writes them.
enum LogLevel
{
  kLogNone = 0,
  kLogError = 1,
  kLogWarning = 2,
  kLogInfo = 3,
  kLogVerbose = 4,
  kLogData = 5,
};

struct LogLine
{
  std::string instance; // the braced GUID
  int level = kLogNone;
  std::string message; // UTF-8, continuation lines joined with "\n"
};

// UTF-8 of UTF-16LE bytes; an odd last byte is dropped, lone surrogates become U+FFFD.
std::string DecodeUtf16Le(const uint8_t *data, size_t size);

// Splits one line "dd-mm-yyyy hh:mm:ss.mmm [thread] [{GUID}] [Level]   message". False when the
// text does not start like a log line (a continuation of the previous message).
bool ParseLogLine(const std::string &text, LogLine &line);

// The lines of the given UTF-8 log text, continuation lines joined to their message.
std::vector<LogLine> SplitLogText(const std::string &text);

// The part of the log written since Mark(): remembers the log's size and, on reading, takes what
// was appended since, including the part moved to the backup file if the log was rotated.
class PluginLogTail
{
public:
  PluginLogTail(std::string logPath, std::string backupPath);
  void Mark();
  // The lines of one instance (the braced GUID) written since the mark.
  std::vector<LogLine> ReadSinceMark(const std::string &instance) const;

private:
  std::string logPath;
  std::string backupPath;
  uint64_t markedSize = 0;
};
