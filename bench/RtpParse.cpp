// Parse cost of interleaved frames as the worker meets them: a 1316-octet MPEG-TS RTP frame (seven
// transport packets, the usual size) and the sender report + source description compound a
// server sends on the control channel. Prints ns per frame and MB/s of frame octets.

#include "rtp/InterleavedPacket.h"

#include "support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// The first frame of the capture on the given channel.
Bytes FirstFrame(const char *file, unsigned channel)
{
  const Bytes capture = testsupport::ReadFileBytes(testsupport::FixturePath(file));
  size_t position = 0;
  while (position + 4 <= capture.size())
  {
    const size_t size = 4 + ((static_cast<size_t>(capture[position + 2]) << 8) | capture[position + 3]);
    if (position + size > capture.size())
      break;
    if (capture[position + 1] == channel)
      return Bytes(capture.begin() + static_cast<long>(position), capture.begin() + static_cast<long>(position + size));
    position += size;
  }
  return {};
}

void ParseFrames(benchmark::State &state, const Bytes &frame)
{
  if (frame.empty())
  {
    state.SkipWithError("fixture frame missing");
    return;
  }
  for (auto _ : state)
  {
    // A frame object per frame, as the worker makes one per received chunk.
    CInterleavedPacket packet;
    const HRESULT result = packet.Parse(frame.data(), static_cast<unsigned>(frame.size()));
    benchmark::DoNotOptimize(result);
    if (result != static_cast<HRESULT>(frame.size()))
    {
      state.SkipWithError("frame refused");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["ns_per_frame"] =
    benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["MB_per_s"] = benchmark::Counter(
    static_cast<double>(state.iterations()) * static_cast<double>(frame.size()) / 1e6, benchmark::Counter::kIsRate);
  state.counters["frame_octets"] = static_cast<double>(frame.size());
}

void BM_TransportStreamFrame(benchmark::State &state)
{
  static const Bytes frame = FirstFrame("gst-tcp-frames.bin", 0);
  ParseFrames(state, frame);
}
BENCHMARK(BM_TransportStreamFrame);

void BM_SenderReportAndDescription(benchmark::State &state)
{
  static const Bytes frame = FirstFrame("gst-tcp-frames.bin", 1);
  ParseFrames(state, frame);
}
BENCHMARK(BM_SenderReportAndDescription);
} // namespace

BENCHMARK_MAIN();
