/*
 * Reads a "Session" line into an owned identifier and a timeout in seconds. Parse resets both,
 * checks the name, cuts the value at the first semicolon and has ParseParameters search the rest
 * for the timeout. The header type is set last, after everything has been read.
 */
#include "rtsp/RtspSessionResponseHeader.h"

#include <cwchar>
#include <new>

CRtspSessionResponseHeader::~CRtspSessionResponseHeader()
{
  FreeAndClear(this->sessionId);
}

bool CRtspSessionResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  FreeAndClear(this->sessionId);
  this->timeout = RTSP_SESSION_DEFAULT_TIMEOUT;
  if (!this->ParseNamed(line, length, L"Session"))
    return false;

  // Without parameters (or with a value that starts with ";") the whole value is the identifier.
  const wchar_t *separator = std::wcschr(this->value, L';');
  // A value of ";timeout=30" becomes the identifier whole, and the timeout stays at 60.
  if (separator == nullptr || separator == this->value)
    return ReplaceText(this->sessionId, this->value) && this->SetResponseHeaderType(L"Session");

  // For "12345;timeout=30" the separator is 5 characters in, so the identifier is "12345".
  this->sessionId = CopyRange(this->value, 0, static_cast<unsigned>(separator - this->value));
  if (this->sessionId == nullptr || !this->ParseParameters(separator))
    return false;
  return this->SetResponseHeaderType(L"Session");
}

bool CRtspSessionResponseHeader::ParseParameters(const wchar_t *parameters)
{
  static const wchar_t kTimeout[] = L"timeout";
  constexpr size_t kTimeoutLength = sizeof(kTimeout) / sizeof(kTimeout[0]) - 1;

  // Each parameter starts after a ";" and runs to the next ";" or the end.
  for (const wchar_t *separator = parameters; separator != nullptr; separator = std::wcschr(separator + 1, L';'))
  {
    const wchar_t *parameter = separator + 1;
    const wchar_t *next = std::wcschr(parameter, L';');
    const size_t parameterLength = (next == nullptr) ? std::wcslen(parameter) : static_cast<size_t>(next - parameter);
    // Other parameters are skipped without refusing the line.
    if (parameterLength < kTimeoutLength || std::wcsncmp(parameter, kTimeout, kTimeoutLength) != 0)
      continue;
    // The search stops at this parameter's end, so "timeout;x=1" is refused instead of borrowing
    // the later "=".
    const wchar_t *equals = std::wmemchr(parameter, L'=', parameterLength);
    if (equals == nullptr || equals == parameter)
      return false;
    // For "timeout=30" the length is 10 and "=" stands at 7, which leaves 10 - 8 = 2 digits.
    const unsigned numberLength = static_cast<unsigned>(parameterLength - (equals + 1 - parameter));
    CWideString number(CopyRange(equals + 1, 0, numberLength));
    if (numberLength > 0 && number == nullptr)
      return false;
    // The loop goes on, so the last of several timeouts counts.
    this->timeout = static_cast<unsigned>(ParseDecimal(number, 0));
  }
  return true;
}

bool CRtspSessionResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspSessionResponseHeader *header = dynamic_cast<CRtspSessionResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  header->timeout = this->timeout;
  // The clone gets its own copy, because each header frees its identifier itself.
  return ReplaceText(header->sessionId, this->sessionId);
}

CHttpHeader *CRtspSessionResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspSessionResponseHeader();
}

const wchar_t *CRtspSessionResponseHeader::GetSessionId() const
{
  return this->sessionId;
}

unsigned CRtspSessionResponseHeader::GetTimeout() const
{
  return this->timeout;
}
