/*
 * Turns a header value into method bits by searching it for each name of a table; a method outside
 * the table adds no bit.
 */
#include "rtsp/RtspMethodFlags.h"

#include "common/StringHelpers.h"

#include <cwchar>

namespace
{
struct MethodName
{
  const wchar_t *name;
  unsigned flag;
};

// No name here is part of another. The substring search relies on that: a name contained in a
// longer one would be reported with it.
const MethodName kMethodNames[] = {
    {L"DESCRIBE", RTSP_METHOD_FLAG_DESCRIBE},
    {L"ANNOUNCE", RTSP_METHOD_FLAG_ANNOUNCE},
    {L"GET_PARAMETER", RTSP_METHOD_FLAG_GET_PARAMETER},
    {L"OPTIONS", RTSP_METHOD_FLAG_OPTIONS},
    {L"PAUSE", RTSP_METHOD_FLAG_PAUSE},
    {L"PLAY", RTSP_METHOD_FLAG_PLAY},
    {L"RECORD", RTSP_METHOD_FLAG_RECORD},
    {L"REDIRECT", RTSP_METHOD_FLAG_REDIRECT},
    {L"SETUP", RTSP_METHOD_FLAG_SETUP},
    {L"SET_PARAMETER", RTSP_METHOD_FLAG_SET_PARAMETER},
    {L"TEARDOWN", RTSP_METHOD_FLAG_TEARDOWN},
};
} // namespace

unsigned ParseRtspMethodFlags(const wchar_t *value)
{
  if (value == nullptr)
    return 0;
  const unsigned length = static_cast<unsigned>(std::wcslen(value));
  unsigned flags = 0;
  // "OPTIONS, PLAY" gives 0x008 | 0x020 = 0x028.
  for (const MethodName &method : kMethodNames)
    if (FindSubstring(value, length, method.name, static_cast<unsigned>(std::wcslen(method.name))) != -1)
      flags |= method.flag;
  return flags;
}
