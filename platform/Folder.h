#pragma once

// The common application-data folder: VELMORA_APPDATA when set and not empty, otherwise
// $XDG_DATA_HOME, otherwise $HOME/.local/share.

#include "platform/Types.h"

constexpr size_t MAX_PATH_CHARS = 260;

// Writes the folder (no trailing separator) into a buffer of MAX_PATH_CHARS characters.
// False, with an empty buffer, when no folder is known or it does not fit.
bool GetCommonAppDataFolder(wchar_t *buffer);
