#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "platform/Mutex.h"
#include "platform/Time.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <thread>

namespace
{
using testsupport::Parameters;
using testsupport::TemporaryLogFolder;

std::wstring GuidText(const GUID &guid)
{
  CWideString text(FormatGuid(guid));
  return text == nullptr ? std::wstring() : std::wstring(text.Get());
}

// Lines of the log that end with the given message.
size_t CountEndingWith(const std::vector<std::wstring> &lines, const std::wstring &message)
{
  size_t count = 0;
  for (const std::wstring &line : lines)
    if (line.size() >= message.size() && line.compare(line.size() - message.size(), message.size(), message) == 0)
      count++;
  return count;
}

// ---- the line

TEST(LoggerLine, HasTheExactColumns)
{
  SYSTEMTIME time{};
  time.wDay = 3;
  time.wMonth = 7;
  time.wYear = 2024;
  time.wHour = 9;
  time.wMinute = 5;
  time.wSecond = 1;
  time.wMilliseconds = 7;
  const GUID guid = {0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  CWideString line(CLogger::FormatLine(time, 0x1a4, guid, LOGGER_LEVEL_INFO, L"Velmora_Protocol_Rtsp: ctor(): Start"));
  ASSERT_NE(nullptr, line.Get());
  EXPECT_STREQ(L"03-07-2024 09:05:01.007 [ 1a4] [{0123ABCD-4567-89EF-0123-456789ABCDEF}] [Info]    "
               L"Velmora_Protocol_Rtsp: ctor(): Start\r\n",
               line.Get());

  time.wMilliseconds = 999;
  time.wHour = 23;
  CWideString wide(CLogger::FormatLine(time, 0x12345, GUID_NULL, 0, L"m"));
  EXPECT_STREQ(L"03-07-2024 23:05:01.999 [12345] [{00000000-0000-0000-0000-000000000000}]           m\r\n", wide.Get());
}

struct LevelWordCase
{
  const char *name;
  unsigned level;
  const wchar_t *word;
};

const LevelWordCase kLevelWordCases[] = {
    {"none", 0, L"         "},  {"error", 1, L"[Error]  "}, {"warning", 2, L"[Warning]"}, {"info", 3, L"[Info]   "},
    {"verbose", 4, L"[Verbose]"}, {"data", 5, L"[Data]   "},  {"above_data", 6, L"         "},
    {"far_above", 1000, L"         "},
};

class LevelWord : public ::testing::TestWithParam<LevelWordCase>
{
};

TEST_P(LevelWord, IsNineCharacters)
{
  EXPECT_STREQ(GetParam().word, CLogger::GetLevelWord(GetParam().level));
  EXPECT_EQ(9u, std::wcslen(CLogger::GetLevelWord(GetParam().level)));
}

INSTANTIATE_TEST_SUITE_P(, LevelWord, ::testing::ValuesIn(kLevelWordCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the file

TEST(LoggerFile, IsUtf16LeWithCrLfAndNoByteOrderMark)
{
  TemporaryLogFolder folder;
  auto parameters = Parameters();
  CLogger logger(parameters.get());
  logger.Log(LOGGER_LEVEL_INFO, L"%s: %s: %s", L"Velmora_Protocol_Rtsp", L"ctor()", L"caf\xE9 \U0001F3A5");
  const std::vector<uint8_t> bytes = folder.ReadLogBytes();
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_FALSE(bytes[0] == 0xFF && bytes[1] == 0xFE) << "no byte-order mark";
  EXPECT_EQ(0u, bytes.size() % 2);
  // First character, a digit of the day, as one little-endian unit.
  EXPECT_TRUE(bytes[0] >= '0' && bytes[0] <= '9');
  EXPECT_EQ(0, bytes[1]);
  const std::vector<uint8_t> crLf = {'\r', 0, '\n', 0};
  EXPECT_TRUE(std::equal(crLf.begin(), crLf.end(), bytes.end() - 4));
  // The character above U+FFFF is one surrogate pair.
  const std::vector<uint8_t> pair = {0x3C, 0xD8, 0xA5, 0xDF};
  EXPECT_NE(bytes.end(), std::search(bytes.begin(), bytes.end(), pair.begin(), pair.end()));

  const std::vector<std::wstring> lines = folder.ReadLogLines();
  ASSERT_EQ(1u, lines.size());
  wchar_t thread[16];
  swprintf(thread, 16, L"%4x", GetCurrentThreadId());
  const std::wregex pattern(L"\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[" + std::wstring(thread) + L"\\] \\[\\" +
                            GuidText(logger.instanceGuid).substr(0, 37) +
                            L"\\}\\] \\[Info\\]    Velmora_Protocol_Rtsp: ctor\\(\\): caf\xE9 \U0001F3A5");
  EXPECT_TRUE(std::regex_match(lines[0], pattern)) << std::string(lines[0].begin(), lines[0].end());
}

TEST(LoggerFile, MissingFolderDropsTheLineAndCreatesNothing)
{
  TemporaryLogFolder folder;
  std::filesystem::remove_all(folder.DataFolder() + "/Team Ferrowen");
  auto parameters = Parameters();
  CLogger logger(parameters.get());
  logger.Log(LOGGER_LEVEL_ERROR, L"%s", L"lost");
  EXPECT_TRUE(std::filesystem::is_empty(folder.DataFolder()));
}

TEST(LoggerFile, DataFolderPathFollowsTheFolderRules)
{
  TemporaryLogFolder folder;
  CLogger logger(nullptr);
  CWideString withFile(logger.GetDataFolderPath(L"log/Velmora.log"));
  CWideString folderOnly(logger.GetDataFolderPath(nullptr));
  const std::wstring root(folder.DataFolder().begin(), folder.DataFolder().end());
  EXPECT_EQ(root + L"/Team Ferrowen/Ferrowen TV Server/log/Velmora.log", std::wstring(withFile.Get()));
  EXPECT_EQ(root + L"/Team Ferrowen/Ferrowen TV Server/", std::wstring(folderOnly.Get()));
}

// ---- levels and settings

struct VerbosityCase
{
  const char *name;
  const wchar_t *verbosity; // "LogVerbosity", null: not given
  const char *written;      // levels 0 to 5: 'x' written, '.' not
};

const VerbosityCase kVerbosityCases[] = {
    {"default_leaves_out_data", nullptr, "xxxxx."},
    {"data", L"5", "xxxxxx"},
    {"errors_only", L"1", "xx...."},
    {"silent_from_level_1", L"0", "x....."},
    {"not_numeric_is_default", L"lots", "xxxxx."},
};

class Verbosity : public ::testing::TestWithParam<VerbosityCase>
{
};

TEST_P(Verbosity, WritesLevelsUpToIt)
{
  TemporaryLogFolder folder;
  auto parameters = Parameters();
  if (GetParam().verbosity != nullptr)
    parameters->Add(new CParameter(L"logverbosity", GetParam().verbosity));
  CLogger logger(parameters.get());
  for (unsigned level = 0; level <= 5; level++)
    logger.Log(level, L"level %u", level);
  const std::vector<std::wstring> lines = folder.ReadLogLines();
  std::string written;
  for (unsigned level = 0; level <= 5; level++)
    written += CountEndingWith(lines, L"level " + std::to_wstring(level)) == 1 ? 'x' : '.';
  EXPECT_EQ(GetParam().written, written);
}

INSTANTIATE_TEST_SUITE_P(, Verbosity, ::testing::ValuesIn(kVerbosityCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct MaxLogSizeCase
{
  const char *name;
  const wchar_t *value;
  unsigned maxLogSize;
};

const MaxLogSizeCase kMaxLogSizeCases[] = {
    {"given", L"2048", 2048},
    {"zero_means_default", L"0", 10485760},
    {"not_numeric_means_default", L"big", 10485760},
    {"missing_means_default", nullptr, 10485760},
};

class MaxLogSize : public ::testing::TestWithParam<MaxLogSizeCase>
{
};

TEST_P(MaxLogSize, IsReadFromTheParameters)
{
  auto parameters = Parameters();
  if (GetParam().value != nullptr)
    parameters->Add(new CParameter(L"MAXLOGSIZE", GetParam().value));
  CLogger logger(parameters.get());
  EXPECT_EQ(GetParam().maxLogSize, logger.maxLogSize);
}

INSTANTIATE_TEST_SUITE_P(, MaxLogSize, ::testing::ValuesIn(kMaxLogSizeCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LoggerSettings, SetParametersChangesThemAndNullKeepsThem)
{
  CLogger logger(nullptr);
  EXPECT_EQ(10485760u, logger.maxLogSize);
  EXPECT_EQ(4u, logger.verbosity);
  auto parameters = Parameters({{L"MaxLogSize", L"500"}, {L"LogVerbosity", L"5"}});
  logger.SetParameters(parameters.get());
  EXPECT_EQ(500u, logger.maxLogSize);
  EXPECT_EQ(5u, logger.verbosity);
  logger.SetParameters(nullptr);
  EXPECT_EQ(500u, logger.maxLogSize);
}

TEST(LoggerSettings, LineAboveVerbosityTakesNoLock)
{
  TemporaryLogFolder folder;
  CLogger logger(nullptr);
  HANDLE logMutex = CreateMutexW(nullptr, false, L"Global\\Velmora");
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    ScopedMutexLock lock(logMutex);
    held = true;
    while (!release)
      Sleep(1);
  });
  while (!held)
    Sleep(1);
  std::atomic<bool> logged{false};
  std::thread logging([&] {
    logger.Log(LOGGER_LEVEL_DATA, L"%s", L"pulled");
    logged = true;
  });
  for (int i = 0; i < 2000 && !logged; i++)
    Sleep(1);
  const bool returnedWhileHeld = logged;
  release = true;
  holder.join();
  logging.join();
  CloseHandle(logMutex);
  EXPECT_TRUE(returnedWhileHeld) << "a Data line at verbosity 4 waited for the log mutex";
  EXPECT_TRUE(folder.ReadLogBytes().empty());
}

TEST(LoggerSettings, NullLoggerLogsNothing)
{
  TemporaryLogFolder folder;
  CLogger *logger = nullptr;
  LOG(logger, LOGGER_LEVEL_ERROR, L"%s", L"nowhere");
  EXPECT_FALSE(std::filesystem::exists(folder.LogFilePath()));
  EXPECT_TRUE(std::filesystem::is_empty(folder.LogFolder()));
}

// ---- rotation

TEST(LoggerRotation, LineThatWouldPassTheLimitStartsANewFile)
{
  TemporaryLogFolder folder;
  // Every line is about 200 bytes: two fit below 500, a third does not.
  auto parameters = Parameters({{L"MaxLogSize", L"500"}});
  CLogger logger(parameters.get());
  logger.Log(LOGGER_LEVEL_INFO, L"line %s", L"A");
  logger.Log(LOGGER_LEVEL_INFO, L"line %s", L"B");
  const size_t twoLines = folder.ReadLogBytes().size();
  ASSERT_LE(twoLines, 500u);
  EXPECT_FALSE(std::filesystem::exists(folder.BackupFilePath()));

  logger.Log(LOGGER_LEVEL_INFO, L"line %s", L"C");
  std::vector<std::wstring> backup = testsupport::SplitLines(testsupport::DecodeUtf16Le(testsupport::ReadFileBytes(folder.BackupFilePath())));
  std::vector<std::wstring> log = folder.ReadLogLines();
  ASSERT_EQ(2u, backup.size());
  EXPECT_EQ(1u, CountEndingWith(backup, L"line A"));
  EXPECT_EQ(1u, CountEndingWith(backup, L"line B"));
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(1u, CountEndingWith(log, L"line C"));

  // The next rotation replaces the older backup: A and B are gone.
  logger.Log(LOGGER_LEVEL_INFO, L"line %s", L"D");
  logger.Log(LOGGER_LEVEL_INFO, L"line %s", L"E");
  backup = testsupport::SplitLines(testsupport::DecodeUtf16Le(testsupport::ReadFileBytes(folder.BackupFilePath())));
  log = folder.ReadLogLines();
  EXPECT_EQ(0u, CountEndingWith(backup, L"line A"));
  EXPECT_EQ(1u, CountEndingWith(backup, L"line C"));
  EXPECT_EQ(1u, CountEndingWith(backup, L"line D"));
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(1u, CountEndingWith(log, L"line E"));
}

// A message that would make a line above the line bound is cut and marked; one that fits is
// written whole. The bound holds in the file, so MaxLogSize is passed by at most one line.
TEST(LoggerLineBound, LongMessageIsCutWithAMarker)
{
  TemporaryLogFolder folder;
  auto parameters = Parameters({{L"MaxLogSize", L"100000"}});
  CLogger logger(parameters.get());
  const std::wstring fits(30000, L'f');
  const std::wstring huge(400000, L'h');
  logger.Log(LOGGER_LEVEL_INFO, L"%s", fits.c_str());
  EXPECT_EQ(1u, CountEndingWith(folder.ReadLogLines(), fits));
  logger.Log(LOGGER_LEVEL_INFO, L"big: %s", huge.c_str());
  logger.Log(LOGGER_LEVEL_INFO, L"big: %s", huge.c_str());

  const std::vector<std::wstring> lines = folder.ReadLogLines();
  ASSERT_EQ(1u, lines.size());
  for (const std::wstring &line : lines)
    EXPECT_LE(2 * (line.size() + 2), LOGGER_MAXIMUM_LINE_SIZE);
  const std::wstring &cut = lines.back();
  const size_t marker = cut.find(L" [... line cut: ");
  ASSERT_NE(std::wstring::npos, marker);
  const size_t kept = marker - (cut.find(L"big: ") + 5);
  EXPECT_EQ(cut.substr(marker), L" [... line cut: " + std::to_wstring(huge.size() - kept) + L" characters left out]");
  EXPECT_GT(2 * (cut.size() + 2), LOGGER_MAXIMUM_LINE_SIZE - 200);
  EXPECT_LE(folder.ReadLogBytes().size(), 100000u);
}

TEST(LoggerRotation, ExactFitDoesNotRotate)
{
  TemporaryLogFolder folder;
  CLogger probe(nullptr);
  probe.Log(LOGGER_LEVEL_INFO, L"%s", L"x");
  const size_t lineBytes = folder.ReadLogBytes().size();
  std::filesystem::remove(folder.LogFilePath());

  const std::wstring limit = std::to_wstring(2 * lineBytes);
  auto parameters = Parameters({{L"MaxLogSize", limit.c_str()}});
  CLogger logger(parameters.get());
  logger.Log(LOGGER_LEVEL_INFO, L"%s", L"y");
  logger.Log(LOGGER_LEVEL_INFO, L"%s", L"z");
  EXPECT_EQ(2 * lineBytes, folder.ReadLogBytes().size());
  EXPECT_FALSE(std::filesystem::exists(folder.BackupFilePath()));
}

// ---- sharing the file

TEST(LoggerSharing, TwoInstancesWriteOneFileWithTheirOwnGuids)
{
  TemporaryLogFolder folder;
  CLogger first(nullptr);
  CLogger second(nullptr);
  ASSERT_FALSE(IsEqualGUID(first.instanceGuid, second.instanceGuid));
  first.Log(LOGGER_LEVEL_INFO, L"%s", L"one");
  second.Log(LOGGER_LEVEL_INFO, L"%s", L"two");
  first.Log(LOGGER_LEVEL_INFO, L"%s", L"three");
  const std::vector<std::wstring> lines = folder.ReadLogLines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_NE(std::wstring::npos, lines[0].find(GuidText(first.instanceGuid) + L"] [Info]    one"));
  EXPECT_NE(std::wstring::npos, lines[1].find(GuidText(second.instanceGuid) + L"] [Info]    two"));
  EXPECT_NE(std::wstring::npos, lines[2].find(GuidText(first.instanceGuid) + L"] [Info]    three"));
}

TEST(LoggerSharing, ThreadsNeverSplitALine)
{
  TemporaryLogFolder folder;
  CLogger logger(nullptr);
  constexpr int kThreads = 4;
  constexpr int kLines = 150;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kLines; i++)
        logger.Log(LOGGER_LEVEL_INFO, L"thread %d line %d end", t, i);
    });
  for (std::thread &thread : threads)
    thread.join();
  const std::vector<std::wstring> lines = folder.ReadLogLines();
  ASSERT_EQ(static_cast<size_t>(kThreads * kLines), lines.size());
  const std::wregex pattern(L".*\\] \\[Info\\]    thread \\d line \\d+ end");
  for (const std::wstring &line : lines)
    ASSERT_TRUE(std::regex_match(line, pattern));
}

// Two processes log into one file that rotates once while both write: with rotation serialised
// across processes, the log and the backup together hold every line.
TEST(LoggerSharing, ProcessesRotateWithoutLosingLines)
{
  TemporaryLogFolder folder;
  constexpr int kLines = 200;
  // About 190 bytes per line, 400 lines: 76000 bytes, one rotation at 50000.
  const auto writeLines = [](const wchar_t *who) {
    auto parameters = Parameters({{L"MaxLogSize", L"50000"}});
    CLogger logger(parameters.get());
    for (int i = 0; i < kLines; i++)
      logger.Log(LOGGER_LEVEL_INFO, L"%s %d", who, i);
  };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    writeLines(L"child");
    _exit(0);
  }
  writeLines(L"parent");
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<std::wstring> lines =
      testsupport::SplitLines(testsupport::DecodeUtf16Le(testsupport::ReadFileBytes(folder.BackupFilePath())));
  const std::vector<std::wstring> log = folder.ReadLogLines();
  EXPECT_FALSE(lines.empty()) << "the file rotated";
  lines.insert(lines.end(), log.begin(), log.end());
  std::set<std::wstring> seen;
  for (const std::wstring &line : lines)
  {
    const size_t start = line.rfind(L"]    ");
    ASSERT_NE(std::wstring::npos, start);
    seen.insert(line.substr(start + 5));
  }
  EXPECT_EQ(static_cast<size_t>(2 * kLines), seen.size());
  EXPECT_EQ(static_cast<size_t>(2 * kLines), lines.size());
}
} // namespace
