/*
 * Lets code written against the Windows API compile on Linux with the integer widths, constants
 * and small structures it relies on. Failures travel in two forms: an HRESULT, whose sign tells
 * failure from success, and a DWORD error number kept per thread. HRESULT_FROM_WIN32 turns the
 * second form into the first.
 */
#pragma once

// Basic types, result codes and error numbers of the system, with the values its callers and the
// host expect (HRESULTs, Windows error numbers, socket error numbers).

#include <cstddef>
#include <cstdint>
#include <cwchar>

typedef int32_t HRESULT;
// Fixed at 32 bits because unsigned long, the type Windows uses, has 64 bits on 64-bit Linux.
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint16_t WORD;
typedef uint8_t BYTE;
typedef void *HANDLE;

constexpr HRESULT S_OK = 0;
// Also a success code: SUCCEEDED accepts it, while a comparison with S_OK does not.
constexpr HRESULT S_FALSE = 1;
// The cast makes the set top bit the sign bit, which is what FAILED tests.
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

constexpr bool SUCCEEDED(HRESULT result) { return result >= 0; }
constexpr bool FAILED(HRESULT result) { return result < 0; }

// Windows error numbers used by the system.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
// Through HRESULT_FROM_WIN32 this gives 0x80070008, which is not E_OUTOFMEMORY; that one carries
// 14.
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MORE_DATA = 234;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_MESSAGE_EXCEEDS_MAX_SIZE = 4336;
constexpr DWORD ERROR_INVALID_STATE = 5023;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;

// Socket error numbers (the Windows socket library's numbering).
constexpr DWORD WSAEINTR = 10004;
constexpr DWORD WSAEBADF = 10009;
constexpr DWORD WSAEACCES = 10013;
constexpr DWORD WSAEFAULT = 10014;
constexpr DWORD WSAEINVAL = 10022;
constexpr DWORD WSAEMFILE = 10024;
// Linux numbers its errors differently (EWOULDBLOCK is 11 there), so an errno has to be mapped by
// name and not by adding an offset.
constexpr DWORD WSAEWOULDBLOCK = 10035;
constexpr DWORD WSAEINPROGRESS = 10036;
constexpr DWORD WSAEALREADY = 10037;
constexpr DWORD WSAENOTSOCK = 10038;
constexpr DWORD WSAEDESTADDRREQ = 10039;
constexpr DWORD WSAEMSGSIZE = 10040;
constexpr DWORD WSAEPROTOTYPE = 10041;
constexpr DWORD WSAENOPROTOOPT = 10042;
constexpr DWORD WSAEPROTONOSUPPORT = 10043;
constexpr DWORD WSAEOPNOTSUPP = 10045;
constexpr DWORD WSAEAFNOSUPPORT = 10047;
constexpr DWORD WSAEADDRINUSE = 10048;
constexpr DWORD WSAEADDRNOTAVAIL = 10049;
constexpr DWORD WSAENETDOWN = 10050;
constexpr DWORD WSAENETUNREACH = 10051;
constexpr DWORD WSAENETRESET = 10052;
constexpr DWORD WSAECONNABORTED = 10053;
constexpr DWORD WSAECONNRESET = 10054;
constexpr DWORD WSAENOBUFS = 10055;
constexpr DWORD WSAEISCONN = 10056;
constexpr DWORD WSAENOTCONN = 10057;
constexpr DWORD WSAESHUTDOWN = 10058;
constexpr DWORD WSAETIMEDOUT = 10060;
constexpr DWORD WSAECONNREFUSED = 10061;
constexpr DWORD WSAEHOSTUNREACH = 10065;
constexpr DWORD WSANOTINITIALISED = 10093;

// An HRESULT carrying a Windows error number: 0x80070000 plus the number (0 stays S_OK).
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error)
{
  // Only the low 16 bits survive. 87 is 0x57 and gives 0x80070057, equal to E_INVALIDARG; 10060 is
  // 0x274C and gives 0x8007274C.
  return error == 0 ? S_OK : static_cast<HRESULT>((error & 0x0000FFFFu) | 0x80070000u);
}

// Wait results of WaitForSingleObject.
constexpr DWORD INFINITE = 0xFFFFFFFFu;
// Success is zero, so a wait result must be compared and not tested as a truth value.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 0x102;
// Has the same bits as INFINITE, but one is a result and the other a timeout argument.
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

struct GUID
{
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

inline bool IsEqualGUID(const GUID &a, const GUID &b)
{
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
    return false;
  for (int i = 0; i < 8; i++)
    if (a.Data4[i] != b.Data4[i])
      return false;
  return true;
}

// The day of the week stands before the day of the month, which matters to positional
// initialisation. GetLocalTime fills it from tm_wday, where 0 is Sunday.
struct SYSTEMTIME
{
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// The calling thread's last platform error number.
DWORD GetLastError();
void SetLastError(DWORD error);
