// Per-packet cost of the reception units as the worker will meet them: the reorder buffer with
// packets in order, with neighbours swapped and a packet in a hundred lost, for rings of 64 to
// 8192 held packets (the cost must not grow with the ring); and the whole receiver (payload
// type, source, sequence, jitter, reorder) on 1316-octet MPEG-TS packets parsed as they come.
// Packets are reused, as the worker's spares are: the steady state allocates nothing.

#include "reception/ReorderBuffer.h"
#include "reception/RtpReceiver.h"
#include "rtp/PacketBytes.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
// Takes released packets back for reuse.
class CPoolOutput : public CReorderBufferOutput
{
public:
  void Deliver(CRtpPacket *packet, unsigned) override { this->free.push_back(packet); }
  void Discard(CRtpPacket *packet) override { this->free.push_back(packet); }
  CRtpPacket *Take()
  {
    if (this->free.empty())
      return new CRtpPacket();
    CRtpPacket *packet = this->free.back();
    this->free.pop_back();
    return packet;
  }
  ~CPoolOutput() override
  {
    for (CRtpPacket *packet : this->free)
      delete packet;
  }
  std::vector<CRtpPacket *> free;
};

// The extended number of the i-th arrival: in order, or with each pair swapped and every
// hundredth number missing.
uint64_t Arrival(uint64_t i, bool faulty)
{
  if (!faulty)
    return i;
  uint64_t number = (i % 2 == 0) ? i + 1 : i - 1;
  return (number % 100 == 50) ? number + 1 : number;
}

void ReorderBuffer(benchmark::State &state, bool faulty)
{
  const unsigned window = static_cast<unsigned>(state.range(0));
  CReorderBuffer buffer;
  if (!buffer.Initialize(window, 100))
  {
    state.SkipWithError("no memory");
    return;
  }
  CPoolOutput output;
  for (unsigned i = 0; i < 2 * window + 64; i++)
    output.free.push_back(new CRtpPacket());
  uint64_t i = 0;
  DWORD tick = 0;
  for (auto _ : state)
  {
    CRtpPacket *packet = output.Take();
    if (buffer.Insert(Arrival(i, faulty), packet, tick, &output) != ReorderVerdict::Taken)
      output.free.push_back(packet);
    if (++i % 64 == 0)
      buffer.Release(++tick, &output);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["ns_per_packet"] =
    benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["lost"] = static_cast<double>(buffer.GetLostCount());
}

void BM_ReorderInOrder(benchmark::State &state)
{
  ReorderBuffer(state, false);
}
BENCHMARK(BM_ReorderInOrder)->Arg(64)->Arg(1024)->Arg(8192);

void BM_ReorderSwappedAndLost(benchmark::State &state)
{
  ReorderBuffer(state, true);
}
BENCHMARK(BM_ReorderSwappedAndLost)->Arg(64)->Arg(1024)->Arg(8192);

void BM_ReceiverTransportStream(benchmark::State &state)
{
  const bool faulty = state.range(0) != 0;
  CRtpReceiver receiver;
  if (!receiver.Initialize(RTP_RECEIVER_DEFAULT_DELAY, RTP_RECEIVER_DEFAULT_PACKETS, 90000))
  {
    state.SkipWithError("no memory");
    return;
  }
  receiver.GetPayloadTypes()->Add(33);
  CPoolOutput output;
  rtptest::Bytes octets = rtptest::Rtp({.payloadType = 33}, rtptest::Filled(1316, 0x47));
  uint64_t i = 0;
  DWORD tick = 0;
  for (auto _ : state)
  {
    const uint64_t number = Arrival(i, faulty);
    octets[2] = static_cast<unsigned char>(number >> 8);
    octets[3] = static_cast<unsigned char>(number);
    CRtpPacket *packet = output.Take();
    packet->Parse(octets.data(), static_cast<unsigned>(octets.size()));
    const RtpPacketVerdict verdict = receiver.ProcessPacket(packet, tick, &output);
    if (verdict != RtpPacketVerdict::Taken && verdict != RtpPacketVerdict::Switched)
      output.free.push_back(packet);
    if (++i % 64 == 0)
      receiver.Release(++tick, &output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1316);
  state.counters["ns_per_packet"] =
    benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["Mbit_per_s"] =
    benchmark::Counter(static_cast<double>(state.iterations()) * 1316 * 8 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReceiverTransportStream)->Arg(0)->Arg(1);
} // namespace

BENCHMARK_MAIN();
