/*
 * Checks the file helpers against a real file system: opening or appending creates a missing file
 * but not a missing folder, a move replaces its target, and names reach the disk as UTF-8. Each
 * test works in its own temporary folder and checks the result through std::filesystem or by
 * reading the text back, not through the helpers alone.
 */
#include "platform/File.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
// Widens byte by byte, which gives the right text only for ASCII; a UTF-8 sequence would become
// several wrong characters.
std::wstring Wide(const std::string &path)
{
  return std::wstring(path.begin(), path.end());
}

TEST(File, OpenAlwaysCreatesAndAppends)
{
  testsupport::TemporaryFolder folder;
  const std::string path = folder.Path() + "/f.log";
  uint64_t size = 99;
  ASSERT_TRUE(FileOpenAlwaysGetSize(Wide(path).c_str(), &size));
  EXPECT_EQ(0u, size);
  EXPECT_TRUE(std::filesystem::exists(path)) << "open-always creates the file";

  ASSERT_TRUE(FileOpenAlwaysAppend(Wide(path).c_str(), "abc", 3));
  ASSERT_TRUE(FileOpenAlwaysAppend(Wide(path).c_str(), "de", 2));
  ASSERT_TRUE(FileOpenAlwaysGetSize(Wide(path).c_str(), &size));
  EXPECT_EQ(5u, size);
  EXPECT_EQ("abcde", testsupport::ReadFileText(path));
}

TEST(File, MissingFolderIsNotCreated)
{
  testsupport::TemporaryFolder folder;
  const std::string path = folder.Path() + "/missing/f.log";
  uint64_t size = 99;
  EXPECT_FALSE(FileOpenAlwaysGetSize(Wide(path).c_str(), &size));
  // The start value of 99 shows that a failed call still writes the size, as zero.
  EXPECT_EQ(0u, size);
  EXPECT_FALSE(FileOpenAlwaysAppend(Wide(path).c_str(), "x", 1));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/missing"));
}

TEST(File, MoveReplacesAndDeleteRemoves)
{
  testsupport::TemporaryFolder folder;
  const std::wstring log = Wide(folder.Path() + "/a.log");
  const std::wstring backup = Wide(folder.Path() + "/a.bak");
  ASSERT_TRUE(FileOpenAlwaysAppend(log.c_str(), "new", 3));
  // The backup must exist before the move, or replacing it would not be tested.
  ASSERT_TRUE(FileOpenAlwaysAppend(backup.c_str(), "old", 3));
  EXPECT_TRUE(MoveFileW(log.c_str(), backup.c_str()));
  EXPECT_EQ("new", testsupport::ReadFileText(folder.Path() + "/a.bak"));
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/a.log"));

  EXPECT_TRUE(DeleteFileW(backup.c_str()));
  EXPECT_FALSE(DeleteFileW(backup.c_str()));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
  EXPECT_FALSE(MoveFileW(log.c_str(), backup.c_str()));
  EXPECT_FALSE(DeleteFileW(nullptr));
}

TEST(File, PathsAreUtf8OnDisk)
{
  testsupport::TemporaryFolder folder;
  // The accented letter is one wide character, 0xE9, and must become the two bytes C3 A9 on disk.
  const std::wstring path = Wide(folder.Path()) + L"/caf\xE9.log";
  ASSERT_TRUE(FileOpenAlwaysAppend(path.c_str(), "x", 1));
  EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/caf\xC3\xA9.log"));
}
} // namespace
