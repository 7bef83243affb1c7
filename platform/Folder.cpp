/*
 * Picks the data folder from the first environment variable that is set and not empty, trims it
 * and copies it as a wide string into the caller's fixed buffer.
 */
#include "platform/Folder.h"

#include "platform/TextConversion.h"

#include <cstdlib>
#include <string>

namespace
{
const char *NonEmptyEnvironment(const char *name)
{
  const char *value = std::getenv(name);
  return (value != nullptr && value[0] != '\0') ? value : nullptr;
}
} // namespace

bool GetCommonAppDataFolder(wchar_t *buffer)
{
  if (buffer == nullptr)
    return false;
  buffer[0] = L'\0';
  std::string folder;
  if (const char *appData = NonEmptyEnvironment("VELMORA_APPDATA"))
    folder = appData;
  else if (const char *xdg = NonEmptyEnvironment("XDG_DATA_HOME"))
    folder = xdg;
  else if (const char *home = NonEmptyEnvironment("HOME"))
    folder = std::string(home) + "/.local/share";
  else
    return false;
  // A lone "/" is kept, since trimming it would leave no path; "/data//" becomes "/data".
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  const std::wstring wide = Utf8ToWideString(folder.c_str());
  // The terminator counts, so at most 259 characters fit.
  if (wide.size() + 1 > MAX_PATH_CHARS)
    return false;
  wide.copy(buffer, wide.size());
  buffer[wide.size()] = L'\0';
  return true;
}
