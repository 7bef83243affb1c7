/*
 * Gives tests isolated folders and log settings, reads and decodes the files a run leaves behind,
 * and supplies time and descriptor limits. Log reading is a chain of raw bytes, UTF-16LE decoding
 * and splitting at CR LF, so a missing file comes out as an empty list of lines. The environment
 * variable and the descriptor limit belong to the whole process, so changing them affects
 * everything running in it.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport
{
TemporaryFolder::TemporaryFolder()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so it needs a writable, null-terminated buffer. On
  // failure the path stays empty, which is how callers can tell.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr)
    this->path = buffer.data();
}

TemporaryFolder::~TemporaryFolder()
{
  if (!this->path.empty())
  {
    std::error_code ignored;
    std::filesystem::remove_all(this->path, ignored);
  }
}

TemporaryLogFolder::TemporaryLogFolder()
{
  if (const char *value = std::getenv("VELMORA_APPDATA"))
  {
    // The value is copied because setenv below may invalidate the pointer from getenv.
    this->previous = value;
    this->hadPrevious = true;
  }
  if (this->folder.Path().empty())
  {
    // Never fall back on the real data folder: point at one that cannot exist.
    ADD_FAILURE() << "cannot create a temporary folder";
    setenv("VELMORA_APPDATA", "/nonexistent/velmora-test", 1);
    return;
  }
  setenv("VELMORA_APPDATA", this->folder.Path().c_str(), 1);
  std::filesystem::create_directories(this->LogFolder());
}

// This body runs before the folder member is destroyed, so the variable no longer names the folder
// when it is removed. A variable that was unset before is unset again, not left empty.
TemporaryLogFolder::~TemporaryLogFolder()
{
  if (this->hadPrevious)
    setenv("VELMORA_APPDATA", this->previous.c_str(), 1);
  else
    unsetenv("VELMORA_APPDATA");
}

std::string TemporaryLogFolder::LogFolder() const
{
  return this->folder.Path() + "/Team Ferrowen/Ferrowen TV Server/log";
}

std::string TemporaryLogFolder::LogFilePath() const
{
  return this->LogFolder() + "/Velmora.log";
}

std::string TemporaryLogFolder::BackupFilePath() const
{
  return this->LogFolder() + "/Velmora.bak";
}

std::vector<uint8_t> TemporaryLogFolder::ReadLogBytes() const
{
  return ReadFileBytes(this->LogFilePath());
}

std::wstring TemporaryLogFolder::ReadLog() const
{
  return DecodeUtf16Le(this->ReadLogBytes());
}

std::vector<std::wstring> TemporaryLogFolder::ReadLogLines() const
{
  return SplitLines(this->ReadLog());
}

std::vector<std::wstring> SplitLines(const std::wstring &text)
{
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (;;)
  {
    const size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos)
      break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Text ending in CR LF adds no empty last line: a CR LF b CR LF gives two lines, and so does a
  // CR LF b.
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path)
{
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string &path)
{
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

std::string FixturePath(const std::string &name)
{
  return std::string(VELMORA_FIXTURES_DIR) + "/" + name;
}

std::vector<uint8_t> ReadFixture(const std::string &name)
{
  const std::string path = FixturePath(name);
  EXPECT_TRUE(std::filesystem::exists(path)) << "missing fixture " << path;
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  EXPECT_FALSE(bytes.empty()) << "empty fixture " << path;
  return bytes;
}

std::wstring DecodeUtf16Le(const std::vector<uint8_t> &bytes)
{
  std::wstring text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
  {
    uint32_t unit = bytes[i] | (uint32_t(bytes[i + 1]) << 8);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size())
    {
      const uint32_t low = bytes[i + 2] | (uint32_t(bytes[i + 3]) << 8);
      // The surrogates D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
      // two skips the second unit, and wchar_t must have 32 bits to hold the result.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    text += static_cast<wchar_t>(unit);
  }
  return text;
}

std::string JsonField(const std::string &json, const std::string &key)
{
  const std::string marker = "\"" + key + "\":";
  const size_t start = json.find(marker);
  if (start == std::string::npos)
    return "(absent)";
  const size_t from = start + marker.size();
  // The marker needs the colon right after the key. From {"a":"x","b":3}, a gives "x" with its
  // quotes and b gives 3, cut at the brace.
  if (json[from] == '"')
    return json.substr(from, json.find('"', from + 1) + 1 - from);
  return json.substr(from, json.find_first_of(",}", from) - from);
}

std::unique_ptr<CParameterCollection> Parameters(
    std::initializer_list<std::pair<const wchar_t *, const wchar_t *>> pairs)
{
  auto parameters = std::make_unique<CParameterCollection>();
  for (const auto &pair : pairs)
    parameters->Add(new CParameter(pair.first, pair.second));
  return parameters;
}

std::chrono::milliseconds HangBound(std::chrono::milliseconds expected)
{
  // The ten-second margin decides for short steps: 2 s gives 12 s, while 5 s gives 20 s.
  return std::max(4 * expected, expected + std::chrono::milliseconds(10000));
}

void ExpectGaps(const std::vector<long long> &measured, const std::vector<long long> &intended)
{
  ASSERT_GE(measured.size(), intended.size());
  long long measuredTotal = 0;
  long long intendedTotal = 0;
  for (size_t i = 0; i < intended.size(); i++)
  {
    EXPECT_GE(measured[i], intended[i] / 2) << "gap " << i;
    EXPECT_LE(measured[i], 2 * intended[i] + 1000) << "gap " << i;
    measuredTotal += measured[i];
    intendedTotal += intended[i];
  }
  // Single gaps may vary widely, but the total is held tighter: for two intended gaps of 1000 each
  // one may be 500 to 3000, yet their sum must lie in 1800 to 3200.
  EXPECT_GE(measuredTotal, intendedTotal - 200);
  EXPECT_LE(measuredTotal, intendedTotal + intendedTotal / 2 + 200);
}
bool IsAddressSanitized()
{
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

void LeaveFreeDescriptors(unsigned count)
{
  int highest = -1;
  if (DIR *folder = opendir("/proc/self/fd"))
  {
    while (const dirent *entry = readdir(folder))
      highest = std::max(highest, std::atoi(entry->d_name));
    closedir(folder);
  }
  // With 7 the highest, opens continue until one returns 8; that one is closed and the limit
  // becomes 8 + count, so a count of 2 leaves 8 and 9. The other descriptors stay open to keep the
  // gaps filled.
  for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY))
    if (fd > highest)
    {
      close(fd);
      rlimit limit{};
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = static_cast<rlim_t>(fd) + count;
      setrlimit(RLIMIT_NOFILE, &limit);
      return;
    }
}
} // namespace testsupport
