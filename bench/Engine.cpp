// Throughput of the session engine's interleaved data path. The scripted server plays a one-track
// session and then sends 200 MB of 1316-byte MPEG-TS RTP payloads (seven transport packets each)
// in interleaved frames, as fast as the socket takes them; a consumer thread drains the track
// buffer under the data mutex as the host's ReceiveData does. Prints the rate the engine delivered
// into the track buffer, the sender's rate, and the peak size of the session buffer.
//
//   bench_Engine [megabytes]

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "platform/Handle.h"
#include "platform/Mutex.h"
#include "session/RtspCurlInstance.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

namespace
{
constexpr size_t kPayloadSize = 1316;
constexpr size_t kFramesPerChunk = 512;

// Frames of MPEG-TS payload: seven 188-byte transport packets with the sync byte, in RTP
// packets of payload type 33 with counting sequence numbers.
std::vector<uint8_t> MakeChunk(uint16_t &sequence)
{
  std::vector<uint8_t> chunk;
  std::vector<uint8_t> payload(kPayloadSize);
  for (size_t frame = 0; frame < kFramesPerChunk; frame++)
  {
    for (size_t i = 0; i < kPayloadSize; i++)
      payload[i] = (i % 188 == 0) ? 0x47 : static_cast<uint8_t>(frame + i);
    const uint32_t timestamp = 90u * sequence;
    const std::vector<uint8_t> packet = ScriptedRtspServer::RtpPacket(33, sequence++, timestamp, 0x0BADCAFEu, payload);
    const std::vector<uint8_t> framed = ScriptedRtspServer::Frame(0, packet);
    chunk.insert(chunk.end(), framed.begin(), framed.end());
  }
  return chunk;
}

struct Figures
{
  std::atomic<uint64_t> delivered{0};
  std::atomic<unsigned> peakSessionBuffer{0};
  std::atomic<unsigned> peakSessionOccupied{0};
  std::atomic<uint64_t> peakTrackBacklog{0};
  Clock::time_point firstByte;
  Clock::time_point lastByte;
  Clock::time_point senderStart;
  Clock::time_point senderEnd;
};
} // namespace

int main(int argc, char **argv)
{
  const uint64_t megabytes = (argc > 1) ? std::strtoull(argv[1], nullptr, 10) : 200;
  const uint64_t payloadTotal = megabytes * 1000000u;
  const uint64_t frames = (payloadTotal + kPayloadSize - 1) / kPayloadSize;
  const uint64_t expectedBytes = frames * kPayloadSize;

  testsupport::TemporaryLogFolder logFolder;
  Figures figures;
  uint16_t sequence = 1;
  const std::vector<uint8_t> chunk = MakeChunk(sequence);

  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do([&](ScriptedConnection &connection) {
    figures.senderStart = Clock::now();
    uint64_t sent = 0;
    while (sent < frames)
    {
      const uint64_t count = std::min<uint64_t>(kFramesPerChunk, frames - sent);
      const size_t bytes = static_cast<size_t>(count) * (chunk.size() / kFramesPerChunk);
      if (!connection.Send(chunk.data(), bytes))
        return false;
      sent += count;
    }
    figures.senderEnd = Clock::now();
    return true;
  });
  server.Start();

  CParameterCollection parameters;
  CLogger logger(&parameters);
  HANDLE mutex = CreateMutexW(nullptr, false, nullptr);
  std::unique_ptr<CRtspCurlInstance> engine(new CRtspCurlInstance(&logger, mutex));
  engine->SetReceiveDataTimeout(20000);
  CRtspDownloadRequest request;
  const std::string url = server.Url();
  const std::wstring wideUrl(url.begin(), url.end());
  request.SetUrl(wideUrl.c_str());
  if (!engine->Initialize(&request))
  {
    std::fprintf(stderr, "bench_Engine: the session could not be set up\n");
    return 1;
  }

  // The host's pulling thread: take everything buffered for the track, about every millisecond.
  std::atomic<bool> stop{false};
  std::thread consumer([&] {
    std::vector<uint8_t> sink(1 << 20);
    while (!stop && figures.delivered < expectedBytes)
    {
      uint64_t taken = 0;
      {
        ScopedMutexLock lock(mutex);
        CLinearBuffer *session = engine->GetRtspDownloadResponse()->GetReceivedData();
        figures.peakSessionBuffer = std::max(figures.peakSessionBuffer.load(), session->GetSize());
        figures.peakSessionOccupied = std::max(figures.peakSessionOccupied.load(), session->OccupiedSize());
        CLinearBuffer *track = engine->GetRtspDownloadResponse()->GetRtspTracks()->ItemAt(0)->GetDownloadResponse()->GetReceivedData();
        taken = track->OccupiedSize();
        figures.peakTrackBacklog = std::max<uint64_t>(figures.peakTrackBacklog.load(), taken);
        if (sink.size() < taken)
          sink.resize(taken);
        track->Peek(sink.data(), static_cast<unsigned>(taken));
        track->Consume(static_cast<unsigned>(taken));
      }
      if (taken > 0)
      {
        if (figures.delivered == 0)
          figures.firstByte = Clock::now();
        figures.delivered += taken;
        figures.lastByte = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
  while (figures.delivered < expectedBytes && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  consumer.join();
  server.WaitScriptDone(1000);
  engine.reset();
  server.Stop();
  CloseHandle(mutex);

  const double seconds = std::chrono::duration<double>(figures.lastByte - figures.firstByte).count();
  const double senderSeconds = std::chrono::duration<double>(figures.senderEnd - figures.senderStart).count();
  const double megabytesDelivered = figures.delivered / 1e6;
  std::printf("bench_Engine: interleaved MPEG-TS over loopback, %llu frames of %zu payload bytes\n",
              static_cast<unsigned long long>(frames), kPayloadSize);
  std::printf("  delivered into the track buffer: %.1f MB of %.1f MB in %.3f s\n", megabytesDelivered, expectedBytes / 1e6, seconds);
  std::printf("  delivered rate:  %.1f MB/s = %.0f Mbit/s = %.0f frames/s\n", megabytesDelivered / seconds,
              8 * megabytesDelivered / seconds, figures.delivered / kPayloadSize / seconds);
  if (senderSeconds > 0)
    std::printf("  sender rate:     %.1f MB/s (the sender was done %.3f s after it started)\n",
                expectedBytes / 1e6 / senderSeconds, senderSeconds);
  std::printf("  peak session buffer: %u bytes allocated, %u bytes waiting\n", figures.peakSessionBuffer.load(),
              figures.peakSessionOccupied.load());
  std::printf("  peak track backlog between two pulls: %llu bytes\n", static_cast<unsigned long long>(figures.peakTrackBacklog.load()));
  const bool complete = figures.delivered == expectedBytes;
  std::printf("  %s\n", complete ? "all bytes arrived" : "NOT all bytes arrived");
  return complete ? 0 : 1;
}
