// Mux cost of CTransportStreamMuxer on camera-like input: H.264 pictures of 20 000 octets at
// 25 a second, AAC frames of 400 octets at 46.875 a second, and both together as a session would
// feed them. The output buffer is drained after every unit, as the host's pull drains it. Prints
// MB/s of elementary-stream octets in and ns per unit.

#include "common/LinearBuffer.h"
#include "mpegts/TransportStreamMuxer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
std::vector<unsigned char> Unit(size_t size, bool video)
{
  std::vector<unsigned char> bytes(size);
  for (size_t index = 0; index < size; index++)
    bytes[index] = static_cast<unsigned char>(index * 31 + 7);
  if (video)
  {
    const unsigned char delimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
    std::copy(delimiter, delimiter + sizeof(delimiter), bytes.begin());
  }
  return bytes;
}

void Mux(benchmark::State &state, bool withVideo, bool withAudio)
{
  CTransportStreamMuxer muxer;
  const unsigned video = withVideo ? muxer.AddStream(TRANSPORT_STREAM_TYPE_H264) : 0;
  const unsigned audio = withAudio ? muxer.AddStream(TRANSPORT_STREAM_TYPE_AAC_ADTS) : 0;
  const std::vector<unsigned char> picture = Unit(20000, true);
  const std::vector<unsigned char> frame = Unit(400, false);
  CLinearBuffer output;
  int64_t videoTime = 90000;
  int64_t audioTime = 90000;
  int64_t octets = 0;
  int64_t units = 0;
  uint64_t frameNumber = 0;
  for (auto _ : state)
  {
    // Whichever stream is due next, as the tracks' units arrive in time order.
    const bool nextIsVideo = withVideo && (!withAudio || videoTime <= audioTime);
    const std::vector<unsigned char> &data = nextIsVideo ? picture : frame;
    const bool written = muxer.WriteUnit(&output, nextIsVideo ? video : audio, data.data(),
                                         static_cast<unsigned>(data.size()), nextIsVideo ? videoTime : audioTime,
                                         CTransportStreamMuxer::kNoTimestamp, !nextIsVideo || frameNumber % 50 == 0);
    if (!written)
    {
      state.SkipWithError("unit refused");
      return;
    }
    if (nextIsVideo)
    {
      videoTime += 3600;
      frameNumber++;
    }
    else
      audioTime += 1920;
    octets += static_cast<int64_t>(data.size());
    units++;
    output.Consume(output.OccupiedSize());
  }
  state.SetBytesProcessed(octets);
  state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(octets) / 1e6, benchmark::Counter::kIsRate);
  state.counters["ns_per_unit"] =
    benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MuxVideoPictures(benchmark::State &state)
{
  Mux(state, true, false);
}
BENCHMARK(BM_MuxVideoPictures);

void BM_MuxAudioFrames(benchmark::State &state)
{
  Mux(state, false, true);
}
BENCHMARK(BM_MuxAudioFrames);

void BM_MuxVideoAndAudio(benchmark::State &state)
{
  Mux(state, true, true);
}
BENCHMARK(BM_MuxVideoAndAudio);
} // namespace

BENCHMARK_MAIN();
