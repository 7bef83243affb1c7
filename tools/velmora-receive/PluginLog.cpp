/*
 * Turns what was appended to a UTF-16LE log since a recorded size into the entries of one
 * instance. ReadSinceMark picks the byte range by comparing file sizes, the bytes are decoded to
 * UTF-8, and SplitLogText lets ParseLogLine decide whether a line opens an entry or continues the
 * last one. The size is recorded on construction and by Mark, so Mark has to run before the
 * activity of interest; reading leaves it unchanged.
 */
#include "tools/velmora-receive/PluginLog.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace
{
// Does not check for surrogates: DecodeUtf16Le replaces them first. 0xE9 becomes the bytes C3 A9.
void AppendUtf8(std::string &out, uint32_t code)
{
  if (code < 0x80)
  {
    out += static_cast<char>(code);
    return;
  }
  if (code < 0x800)
  {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
    return;
  }
  if (code < 0x10000)
  {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
    return;
  }
  out += static_cast<char>(0xF0 | (code >> 18));
  out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

struct LevelWord
{
  const char *word;
  int level;
};

// Each word is padded to nine characters, the width ParseLogLine cuts out, so a plain comparison
// is enough.
const LevelWord kLevelWords[] = {
  {"[Error]  ", kLogError}, {"[Warning]", kLogWarning}, {"[Info]   ", kLogInfo},
  {"[Verbose]", kLogVerbose}, {"[Data]   ", kLogData},
};

bool IsDigits(const std::string &text, size_t start, size_t count)
{
  if (start + count > text.size())
    return false;
  for (size_t i = start; i < start + count; i++)
    if (text[i] < '0' || text[i] > '9')
      return false;
  return true;
}

// "dd-mm-yyyy hh:mm:ss.mmm " at the start.
bool StartsWithTimestamp(const std::string &text)
{
  // IsDigits checks the length before a separator is read: a text that ends right after the digits
  // gives the null character at size(), which matches no separator. The size test lets
  // ParseLogLine read text[24].
  return IsDigits(text, 0, 2) && text[2] == '-' && IsDigits(text, 3, 2) && text[5] == '-' && IsDigits(text, 6, 4) &&
         text[10] == ' ' && IsDigits(text, 11, 2) && text[13] == ':' && IsDigits(text, 14, 2) && text[16] == ':' &&
         IsDigits(text, 17, 2) && text[19] == '.' && IsDigits(text, 20, 3) && text.size() > 24 && text[23] == ' ';
}

std::string ReadFrom(const std::string &path, uint64_t offset)
{
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return "";
  file.seekg(static_cast<std::streamoff>(offset));
  if (!file)
    return "";
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return DecodeUtf16Le(bytes.data(), bytes.size());
}

// A missing file counts as empty, so a mark taken before the log exists makes a later read start
// at its first byte.
uint64_t FileSize(const std::string &path)
{
  struct stat status = {};
  return stat(path.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}
} // namespace

std::string DecodeUtf16Le(const uint8_t *data, size_t size)
{
  std::string out;
  out.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2)
  {
    uint32_t unit = data[i] | (data[i + 1] << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size)
    {
      const uint32_t low = data[i + 2] | (data[i + 3] << 8);
      if (low >= 0xDC00 && low <= 0xDFFF)
      {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step then skips the low
        // half.
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF)
      unit = 0xFFFD;
    AppendUtf8(out, unit);
  }
  return out;
}

bool ParseLogLine(const std::string &text, LogLine &line)
{
  if (!StartsWithTimestamp(text) || text[24] != '[')
    return false;
  const size_t threadEnd = text.find("] [{", 24);
  if (threadEnd == std::string::npos)
    return false;
  const size_t guidStart = threadEnd + 3;
  const size_t guidEnd = text.find("}] ", guidStart);
  if (guidEnd == std::string::npos)
    return false;
  const size_t wordStart = guidEnd + 3;
  // A text that ends right after this space is accepted and has an empty message.
  if (wordStart + 10 > text.size() || text[wordStart + 9] != ' ')
    return false;
  // An unknown word keeps this level and the line still counts. Nothing is written to the result
  // before this point, so a refused text leaves it untouched.
  line.level = kLogNone;
  const std::string word = text.substr(wordStart, 9);
  for (const LevelWord &candidate : kLevelWords)
    if (word == candidate.word)
      line.level = candidate.level;
  line.instance = text.substr(guidStart, guidEnd + 1 - guidStart);
  line.message = text.substr(wordStart + 10);
  return true;
}

std::vector<LogLine> SplitLogText(const std::string &text)
{
  std::vector<LogLine> lines;
  size_t start = 0;
  while (start < text.size())
  {
    size_t end = text.find("\r\n", start);
    const size_t next = (end == std::string::npos) ? text.size() : end + 2;
    if (end == std::string::npos)
      end = text.size();
    const std::string piece = text.substr(start, end - start);
    LogLine line;
    // Continuation text ahead of the first entry has no message to join and is dropped.
    if (ParseLogLine(piece, line))
      lines.push_back(line);
    else if (!lines.empty())
      lines.back().message += "\n" + piece;
    start = next;
  }
  return lines;
}

PluginLogTail::PluginLogTail(std::string logPath, std::string backupPath)
  : logPath(std::move(logPath)), backupPath(std::move(backupPath))
{
  this->Mark();
}

void PluginLogTail::Mark()
{
  this->markedSize = FileSize(this->logPath);
}

std::vector<LogLine> PluginLogTail::ReadSinceMark(const std::string &instance) const
{
  std::string text;
  const uint64_t size = FileSize(this->logPath);
  // A log smaller than the mark was rotated. With a mark of 5000 and a log of 800 bytes, the
  // backup is read from 5000 on, then the new log from 0, which keeps the lines in order.
  if (size < this->markedSize)
    text = ReadFrom(this->backupPath, this->markedSize) + ReadFrom(this->logPath, 0);
  else
    text = ReadFrom(this->logPath, this->markedSize);
  std::vector<LogLine> ours;
  for (const LogLine &line : SplitLogText(text))
    if (line.instance == instance)
      ours.push_back(line);
  return ours;
}
