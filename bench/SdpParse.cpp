// Session-description parse time per KB of text for 10 KB, 100 KB and 1 MB descriptions. A parse
// that costs time linear in the text's length shows about the same figure for every size.
//   bench_SdpParse            all shapes
// Shapes: many ordinary media sections (what a large real description looks like), and texts
// shaped to hit the costly paths: many session attributes, one long format list completed from
// many rtpmap lines, and a format list that is one long run of spaces.

#include "sdp/SessionDescription.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

namespace
{
std::wstring ManySections(size_t size)
{
  std::wstring text = L"v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=bench\r\nt=0 0\r\na=control:*\r\n";
  for (unsigned i = 0; text.size() < size; i++)
  {
    const std::wstring number = std::to_wstring(i);
    text += L"m=video 0 RTP/AVP 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 H264/90000\r\n";
    text += L"a=fmtp:96 packetization-mode=1;profile-level-id=42c01e\r\na=control:stream=" + number + L"\r\n";
  }
  return text;
}

std::wstring ManySessionAttributes(size_t size)
{
  std::wstring text = L"v=0\r\ns=bench\r\n";
  while (text.size() < size)
    text += L"a=x\r\n";
  return text;
}

std::wstring LongFormatList(size_t size)
{
  std::wstring formats;
  std::wstring rtpMaps;
  for (unsigned i = 0; formats.size() + rtpMaps.size() < size; i++)
  {
    formats += L" " + std::to_wstring(i % 4096);
    rtpMaps += L"a=rtpmap:" + std::to_wstring(i) + L" L16/44100/2\r\n";
  }
  return L"v=0\r\nm=audio 0 RTP/AVP" + formats + L"\r\n" + rtpMaps;
}

std::wstring SpaceRun(size_t size)
{
  return L"v=0\r\nm=audio 0 RTP/AVP " + std::wstring(size, L' ') + L"96\r\n";
}

// Best of a few runs, in microseconds.
double ParseMicroseconds(const std::wstring &text)
{
  double best = 1e300;
  for (int run = 0; run < 5; run++)
  {
    CSessionDescription description;
    const auto start = std::chrono::steady_clock::now();
    const bool parsed = description.Parse(text.c_str(), static_cast<unsigned>(text.size()));
    const auto end = std::chrono::steady_clock::now();
    if (!parsed)
      std::printf("  (parse failed)\n");
    best = std::min(best, std::chrono::duration<double, std::micro>(end - start).count());
  }
  return best;
}

void Measure(const char *shape, const std::function<std::wstring(size_t)> &make)
{
  std::printf("%s\n", shape);
  for (const size_t size : {10u * 1024u, 100u * 1024u, 1024u * 1024u})
  {
    const std::wstring text = make(size);
    const double microseconds = ParseMicroseconds(text);
    const double kilobytes = static_cast<double>(text.size()) / 1024.0;
    std::printf("  %8.0f KB  %10.0f us  %8.2f us/KB\n", kilobytes, microseconds, microseconds / kilobytes);
  }
}
} // namespace

int main()
{
  Measure("many media sections", ManySections);
  Measure("many session attributes", ManySessionAttributes);
  Measure("one long format list with many rtpmap lines", LongFormatList);
  Measure("format list of one long run of spaces", SpaceRun);
  return 0;
}
