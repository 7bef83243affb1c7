/*
 * Checks how the data folder is chosen from three environment variables: VELMORA_APPDATA first,
 * then XDG_DATA_HOME, then HOME with /.local/share added, an empty value counting as unset. Each
 * table row sets the variables through scoped objects, calls GetCommonAppDataFolder and compares
 * both the result and the buffer. The environment belongs to the whole process, so the scoped
 * objects put the old values back when a test ends.
 */
#include "platform/Folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
// Sets (or, for null, unsets) one environment variable for the length of a scope.
class ScopedEnvironment
{
public:
  ScopedEnvironment(const char *name, const char *value) : name(name)
  {
    // The old value is copied before the change, because setenv or unsetenv may invalidate the
    // pointer from getenv.
    if (const char *old = std::getenv(name))
      this->previous = old;
    if (value == nullptr)
      unsetenv(name);
    else
      setenv(name, value, 1);
  }
  ~ScopedEnvironment()
  {
    if (this->previous)
      setenv(this->name.c_str(), this->previous->c_str(), 1);
    else
      unsetenv(this->name.c_str());
  }

private:
  std::string name;
  // Empty means the variable was not set, which differs from set to an empty string; the
  // destructor then unsets it.
  std::optional<std::string> previous;
};

struct FolderCase
{
  const char *name;
  const char *appData; // null: unset
  const char *xdg;
  const char *home;
  bool found;
  const wchar_t *folder;
};

const FolderCase kFolderCases[] = {
    {"appdata_wins", "/data/velmora", "/xdg", "/home/u", true, L"/data/velmora"},
    {"appdata_trailing_slash_dropped", "/data/velmora//", nullptr, nullptr, true, L"/data/velmora"},
    {"root_stays_root", "/", nullptr, nullptr, true, L"/"},
    {"empty_appdata_falls_to_xdg", "", "/xdg", "/home/u", true, L"/xdg"},
    {"xdg_when_no_appdata", nullptr, "/xdg", "/home/u", true, L"/xdg"},
    {"empty_xdg_falls_to_home", nullptr, "", "/home/u", true, L"/home/u/.local/share"},
    {"home_when_nothing_else", nullptr, nullptr, "/home/u", true, L"/home/u/.local/share"},
    {"utf8_path", "/data/caf\xC3\xA9", nullptr, nullptr, true, L"/data/caf\xE9"},
    {"nothing_known", nullptr, nullptr, nullptr, false, L""},
    {"empty_home", nullptr, nullptr, "", false, L""},
};

class DataFolder : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(DataFolder, FollowsTheEnvironment)
{
  const FolderCase &c = GetParam();
  ScopedEnvironment appData("VELMORA_APPDATA", c.appData);
  ScopedEnvironment xdg("XDG_DATA_HOME", c.xdg);
  ScopedEnvironment home("HOME", c.home);
  wchar_t buffer[MAX_PATH_CHARS];
  // A non-empty start shows that a failing call clears the buffer.
  buffer[0] = L'x';
  EXPECT_EQ(c.found, GetCommonAppDataFolder(buffer));
  EXPECT_STREQ(c.folder, buffer);
}

INSTANTIATE_TEST_SUITE_P(, DataFolder, ::testing::ValuesIn(kFolderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(DataFolderLimits, PathThatDoesNotFitIsRefused)
{
  // One slash and MAX_PATH_CHARS - 2 letters make MAX_PATH_CHARS - 1 characters, which leaves just
  // the terminator's place; one more letter no longer fits.
  const std::string fits = "/" + std::string(MAX_PATH_CHARS - 2, 'a');
  const std::string tooLong = fits + "a";
  wchar_t buffer[MAX_PATH_CHARS];
  {
    ScopedEnvironment appData("VELMORA_APPDATA", fits.c_str());
    EXPECT_TRUE(GetCommonAppDataFolder(buffer));
    EXPECT_EQ(MAX_PATH_CHARS - 1, std::wcslen(buffer));
  }
  {
    ScopedEnvironment appData("VELMORA_APPDATA", tooLong.c_str());
    EXPECT_FALSE(GetCommonAppDataFolder(buffer));
    EXPECT_STREQ(L"", buffer);
  }
  EXPECT_FALSE(GetCommonAppDataFolder(nullptr));
}
} // namespace
