// Response parse time when the answer arrives in many reads: the receive buffer grows and the
// parser is given it again after every read, as the worker does. A parser that goes on where the
// last read ended costs about the same per header whatever the header count and read size.
//   bench_RtspResponseParse
// Rows: headers in the block, bytes per read, result, milliseconds in all, microseconds per header.
// The last rows send 100,000 headers, far beyond the header block's bound: refused once the bound
// is passed, after at most that many bytes.

#include "rtsp/RtspResponse.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace
{
std::string Answer(unsigned headers)
{
  std::string text = "RTSP/1.0 200 OK\r\nCSeq: 3\r\n";
  for (unsigned i = 0; i < headers; i++)
    text += "X-" + std::to_string(i) + ": v\r\n";
  return text + "Content-Length: 4\r\n\r\nbody";
}

void Run(unsigned headers, unsigned readSize)
{
  const std::string text = Answer(headers);
  // A block that moves as a receive buffer does when it grows.
  std::unique_ptr<unsigned char[]> block(new unsigned char[text.size()]);
  std::memcpy(block.get(), text.data(), text.size());
  CRtspResponse response;
  HRESULT result = RTSP_RESPONSE_MORE_DATA;
  const auto start = std::chrono::steady_clock::now();
  size_t length = 0;
  while (result == RTSP_RESPONSE_MORE_DATA && length < text.size())
  {
    length = std::min(text.size(), length + readSize);
    result = response.Parse(block.get(), static_cast<unsigned>(length));
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const char *outcome = (result > 0) ? "parsed" : (result == RTSP_RESPONSE_TOO_LARGE ? "too large" : "other");
  std::printf("%8u headers  %6u B/read  %-9s  %9.2f ms  %7.3f us/header  (%zu of %zu bytes read)\n", headers, readSize, outcome, ms,
              1000.0 * ms / headers, length, text.size());
}
} // namespace

int main()
{
  for (unsigned headers : {500u, 2000u, 6000u})
    for (unsigned readSize : {1u, 64u, 1460u, 65536u})
      Run(headers, readSize);
  for (unsigned readSize : {1u, 1460u, 1u << 20})
    Run(100000, readSize);
  return 0;
}
