#pragma once

// Helpers of the RTSP message tests: bytes in exact-size blocks (so that the sanitizer sees any
// read past them) and readable wide strings.

#include "rtsp/RtspResponse.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rtsptest
{
inline std::wstring Text(const wchar_t *text)
{
  return (text == nullptr) ? L"<null>" : text;
}

// Parses the bytes from a heap block of exactly their size.
inline HRESULT ParseExact(CRtspResponse &response, const void *bytes, size_t length)
{
  std::unique_ptr<unsigned char[]> block(new unsigned char[length == 0 ? 1 : length]);
  if (length > 0)
    std::memcpy(block.get(), bytes, length);
  return response.Parse(block.get(), static_cast<unsigned>(length));
}

inline HRESULT ParseExact(CRtspResponse &response, const std::string &bytes)
{
  return ParseExact(response, bytes.data(), bytes.size());
}

inline HRESULT ParseExact(CRtspResponse &response, const std::vector<uint8_t> &bytes)
{
  return ParseExact(response, bytes.data(), bytes.size());
}

inline std::string ContentOf(const CRtspResponse &response)
{
  if (response.GetContent() == nullptr)
    return "<null>";
  return std::string(reinterpret_cast<const char *>(response.GetContent()), response.GetContentLength());
}
} // namespace rtsptest
