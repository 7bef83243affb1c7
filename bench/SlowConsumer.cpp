// A host that stops pulling for a while: a scripted server on loopback sends an MPEG transport
// stream at a fixed rate over interleaved RTP; the host pulls, then takes nothing for a while, then
// pulls again. Prints the process's resident memory and the track buffer once a second, and at the
// end what was delivered and what the plug-in dropped (the gaps in the stream positions).
//   bench_SlowConsumer [rate Mbit/s = 20] [blocked seconds = 20] [pulling seconds before and after = 5]
// With a bounded track buffer the resident memory stays flat while the host is blocked.

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"

#include "common/ScopedMutexLock.h"
#include "host/IPlugin.h"
#include "host/IProtocolPlugin.h"
#include "plugin/Velmora_Protocol_Rtsp.h"
#include "session/RtspCurlInstance.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

constexpr unsigned kPayloadSize = 7 * 188;

size_t StatusKib(const char *field)
{
  std::ifstream status("/proc/self/status");
  std::string name;
  while (status >> name)
  {
    size_t value = 0;
    if (name == field && status >> value)
      return value;
    status.ignore(1 << 10, '\n');
  }
  return 0;
}

// Sends transport stream packets at the rate until the server stops, in bursts every 10 ms.
ScriptedRtspServer::Step SendAtRate(double megabits, std::atomic<uint64_t> &sent, std::atomic<bool> &done)
{
  return [megabits, &sent, &done](ScriptedConnection &connection) {
    std::vector<uint8_t> payload(kPayloadSize, 0x11);
    for (unsigned i = 0; i < kPayloadSize; i += 188)
      payload[i] = 0x47;
    const double bytesPerSecond = megabits * 1e6 / 8;
    const Clock::time_point start = Clock::now();
    uint16_t sequence = 1;
    while (!connection.Stopping() && !done)
    {
      const double due = bytesPerSecond * std::chrono::duration<double>(Clock::now() - start).count();
      while (static_cast<double>(sent) < due)
      {
        if (!connection.SendFrame(0, ScriptedRtspServer::RtpPacket(33, sequence, sequence * 90u, 0x1234u, payload)))
          return false;
        sequence++;
        sent += kPayloadSize;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
}

struct Pulled
{
  uint64_t bytes = 0;
  uint64_t dropped = 0;
  int64_t next = 0;
  size_t largestPacket = 0;
};

void TakePackets(CReceiveData &receiveData, Pulled &pulled)
{
  CMediaPacketCollection *packets = receiveData.GetMediaPacketCollection();
  for (unsigned i = 0; i < packets->Count(); i++)
  {
    const CMediaPacket *packet = packets->ItemAt(i);
    const unsigned length = packet->GetBuffer() != nullptr ? packet->GetBuffer()->OccupiedSize() : 0;
    if (packet->GetStartPosition() > pulled.next)
      pulled.dropped += static_cast<uint64_t>(packet->GetStartPosition() - pulled.next);
    pulled.next = packet->GetEndPosition() + 1;
    pulled.bytes += length;
    if (length > pulled.largestPacket)
      pulled.largestPacket = length;
  }
  packets->Clear();
}

// The plug-in's engine and data mutex: a pointer to a protected member may be formed through a
// derived class and used on the base object.
struct PluginFields : CVelmora_Protocol_Rtsp
{
  static constexpr CRtspCurlInstance *CVelmora_Protocol_Rtsp::*engine = &PluginFields::curlInstance;
  static constexpr HANDLE CVelmora_Protocol_Rtsp::*dataMutex = &PluginFields::dataMutex;
};

unsigned TrackBufferCapacity(CVelmora_Protocol_Rtsp *plugin)
{
  CRtspCurlInstance *engine = plugin->*PluginFields::engine;
  if (engine == nullptr)
    return 0;
  ScopedMutexLock lock(plugin->*PluginFields::dataMutex);
  CRtspTrackCollection *tracks = engine->GetRtspDownloadResponse()->GetRtspTracks();
  if (tracks == nullptr || tracks->Count() != 1)
    return 0;
  return tracks->ItemAt(0)->GetDownloadResponse()->GetReceivedData()->GetSize();
}
} // namespace

int main(int argc, char **argv)
{
  const double rate = argc > 1 ? std::atof(argv[1]) : 20.0;
  const int blocked = argc > 2 ? std::atoi(argv[2]) : 20;
  const int pulling = argc > 3 ? std::atoi(argv[3]) : 5;

  testsupport::TemporaryLogFolder logFolder;
  std::atomic<uint64_t> sent{0};
  // Set before the stop, so that the server answers the TEARDOWN instead of sending on.
  std::atomic<bool> done{false};
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do(SendAtRate(rate, sent, done));
  server.Start();

  CParameterCollection configuration;
  const std::string url = server.Url();
  configuration.Add(new CParameter(L"Url", std::wstring(url.begin(), url.end()).c_str()));
  IPlugin *instance = CreatePluginInstance(&configuration);
  auto *plugin = dynamic_cast<CVelmora_Protocol_Rtsp *>(instance);
  IProtocolPlugin *protocol = dynamic_cast<IProtocolPlugin *>(instance);
  PluginConfiguration record{&configuration};
  instance->Initialize(&record);
  if (protocol->ParseUrl(&configuration) != S_OK || protocol->StartReceivingData(&configuration) != S_OK)
  {
    std::printf("the start failed\n");
    return 1;
  }

  std::printf("rate %.1f Mbit/s, pulling %d s, blocked %d s, pulling %d s\n", rate, pulling, blocked, pulling);
  std::printf("%6s %-8s %12s %12s %10s %14s %12s\n", "second", "host", "RSS KiB", "track KiB", "sent MB", "delivered MB", "dropped MB");
  CReceiveData receiveData;
  Pulled pulled;
  bool shouldExit = false;
  const Clock::time_point start = Clock::now();
  const int total = pulling + blocked + pulling;
  size_t peakDuringBlock = 0;
  size_t before = 0;
  for (int second = 1; second <= total; second++)
  {
    const bool isBlocked = second > pulling && second <= pulling + blocked;
    const Clock::time_point end = start + std::chrono::seconds(second);
    while (Clock::now() < end)
    {
      if (!isBlocked)
      {
        protocol->ReceiveData(&shouldExit, &receiveData);
        TakePackets(receiveData, pulled);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(isBlocked ? 50 : 5));
    }
    const size_t resident = StatusKib("VmRSS:");
    if (second == pulling)
      before = resident;
    if (isBlocked && resident > peakDuringBlock)
      peakDuringBlock = resident;
    std::printf("%6d %-8s %12zu %12u %10.1f %14.1f %12.1f\n", second, isBlocked ? "blocked" : "pulling", resident,
                TrackBufferCapacity(plugin) / 1024, sent / 1e6, pulled.bytes / 1e6, pulled.dropped / 1e6);
    std::fflush(stdout);
  }
  done = true;
  server.WaitScriptDone(5000);
  // The bytes that arrived meanwhile are taken before the stop.
  protocol->ReceiveData(&shouldExit, &receiveData);
  TakePackets(receiveData, pulled);
  protocol->StopReceivingData();
  DestroyPluginInstance(instance);
  server.Stop();

  const std::wstring log = logFolder.ReadLog();
  if (std::getenv("BENCH_SHOW_LOG") != nullptr)
    std::printf("%ls\n", log.c_str());
  size_t warnings = 0;
  for (size_t at = log.find(L"track buffer full"); at != std::wstring::npos; at = log.find(L"track buffer full", at + 1))
    warnings++;
  std::printf("sent %.1f MB, delivered %.1f MB, dropped %.1f MB (%.1f%%), largest packet %.1f MB\n", sent / 1e6, pulled.bytes / 1e6,
              pulled.dropped / 1e6, sent > 0 ? 100.0 * pulled.dropped / sent : 0.0, pulled.largestPacket / 1e6);
  std::printf("resident memory: %zu KiB before the block, at most %zu KiB while blocked; peak %zu KiB; %zu \"track buffer full\" warnings\n",
              before, peakDuringBlock, StatusKib("VmHWM:"), warnings);
  return 0;
}
