#include "platform/WideFormat.h"

#include <cerrno>
#include <cwchar>
#include <new>
#include <stdexcept>
#include <vector>

std::wstring TranslateWideFormat(const wchar_t *format)
{
  std::wstring out;
  if (format == nullptr)
    return out;
  for (const wchar_t *p = format; *p != L'\0';)
  {
    if (*p != L'%')
    {
      out += *p++;
      continue;
    }
    out += *p++;
    if (*p == L'%')
    {
      out += *p++;
      continue;
    }
    while (*p != L'\0' && std::wcschr(L"-+ #0'", *p) != nullptr)
      out += *p++;
    while (*p == L'*' || (*p >= L'0' && *p <= L'9'))
      out += *p++;
    if (*p == L'.')
    {
      out += *p++;
      while (*p == L'*' || (*p >= L'0' && *p <= L'9'))
        out += *p++;
    }
    bool hasLength = false;
    while (*p != L'\0' && std::wcschr(L"hlLqjzt", *p) != nullptr)
    {
      out += *p++;
      hasLength = true;
    }
    if (*p == L'\0')
      break;
    const wchar_t conversion = *p++;
    if ((conversion == L's' || conversion == L'c') && !hasLength)
      out += L'l';
    out += (conversion == L'S') ? L's' : (conversion == L'C' ? L'c' : conversion);
  }
  return out;
}

namespace
{
// The formatters answer -1 (the C library's failure) when a standard container refuses to grow:
// nothing they throw may reach a caller.
template <typename TBody> int MinusOneIfRefused(TBody body) noexcept
{
  try
  {
    return body();
  }
  catch (const std::bad_alloc &)
  {
    return -1;
  }
  catch (const std::length_error &)
  {
    return -1;
  }
}
} // namespace

int FormatWideBounded(wchar_t *buffer, size_t count, const wchar_t *format, va_list arguments)
{
  if (buffer == nullptr || count == 0 || format == nullptr)
    return -1;
  return MinusOneIfRefused([&] {
    const std::wstring translated = TranslateWideFormat(format);
    va_list copy;
    va_copy(copy, arguments);
    const int written = vswprintf(buffer, count, translated.c_str(), copy);
    va_end(copy);
    return written;
  });
}

int CountFormattedWide(const wchar_t *format, va_list arguments)
{
  if (format == nullptr)
    return -1;
  return MinusOneIfRefused([&] {
    const std::wstring translated = TranslateWideFormat(format);
    // The C library's wide formatter cannot count without a buffer: format into a growing one.
    // It fails the same way for a buffer that is too small and for an argument it cannot convert;
    // only the second sets errno, and then a larger buffer would not help.
    std::vector<wchar_t> buffer(256);
    while (buffer.size() <= (64u << 20))
    {
      va_list copy;
      va_copy(copy, arguments);
      errno = 0;
      const int written = vswprintf(buffer.data(), buffer.size(), translated.c_str(), copy);
      va_end(copy);
      if (written >= 0)
        return written;
      if (errno != 0 && errno != E2BIG)
        return -1;
      buffer.resize(buffer.size() * 4);
    }
    return -1;
  });
}
