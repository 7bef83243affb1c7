#pragma once

#include "platform/Types.h"

// A new random GUID (version 4). S_OK, or E_FAIL when no randomness could be had.
HRESULT CoCreateGuid(GUID *guid);
// Writes the braced registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) into a
// buffer of `count` characters; returns the characters written including the terminator, or 0 if
// the buffer is too small.
int StringFromGUID2(const GUID &guid, wchar_t *buffer, int count);
