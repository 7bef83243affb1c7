/*
 * Serves tick counts, sleeps, thread identifiers and local time from Linux clocks and system
 * calls.
 */
#include "platform/Time.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

DWORD GetTickCount()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t milliseconds = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count wraps after about 49.7 days. Unsigned subtraction of two
  // counts still gives the elapsed time across one wrap.
  return static_cast<DWORD>(milliseconds);
}

void Sleep(DWORD milliseconds)
{
  // The nanosecond field must stay below one billion: 1500 becomes 1 second and 500000000
  // nanoseconds.
  timespec request{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  timespec remaining{};
  // A signal ends nanosleep early; sleeping on for the remainder keeps the requested total.
  while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
    request = remaining;
}

DWORD GetCurrentThreadId()
{
  return static_cast<DWORD>(syscall(SYS_gettid));
}

void GetLocalTime(SYSTEMTIME *time)
{
  if (time == nullptr)
    return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // The C library counts years from 1900 and months from 0.
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000L);
}
