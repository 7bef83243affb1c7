// Throughput of the session engine's data path, interleaved and over UDP. The scripted server plays
// a one-track session and then sends MPEG-TS RTP payloads of 1316 bytes (seven transport packets
// each), as fast as loopback takes them or at a given rate: in interleaved frames on the RTSP
// connection, or as datagrams from the answered server port (sendmmsg, 64 at a time). A consumer
// thread drains the track buffer under the data mutex as the host's ReceiveData does. Prints the
// rate the engine delivered into the track buffer (from the sender's first byte to the last byte
// taken), the receiving side's CPU per GB delivered (the process's CPU time less the sender
// thread's), the resident memory at the start, its peak and at the end, the peak size of the
// session buffer, and for UDP the datagrams lost.
//
//   bench_Engine [--udp] [--rate MBITS] [--megabytes N]      (default: interleaved, unpaced, 200)

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "platform/Handle.h"
#include "platform/Mutex.h"
#include "session/RtspCurlInstance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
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
constexpr unsigned kDatagramsPerSend = 64;

struct Options
{
  bool udp = false;
  double rateMbits = 0; // 0: as fast as the socket takes it
  uint64_t megabytes = 200;
};

bool ParseOptions(int argc, char **argv, Options &options)
{
  for (int i = 1; i < argc; i++)
  {
    const std::string argument = argv[i];
    if (argument == "--udp")
      options.udp = true;
    else if (argument == "--rate" && i + 1 < argc)
      options.rateMbits = std::strtod(argv[++i], nullptr);
    else if (argument == "--megabytes" && i + 1 < argc)
      options.megabytes = std::strtoull(argv[++i], nullptr, 10);
    else if (!argument.empty() && argument[0] != '-')
      options.megabytes = std::strtoull(argument.c_str(), nullptr, 10);
    else
      return false;
  }
  return options.megabytes > 0 && options.rateMbits >= 0;
}

// RTP packets of MPEG-TS payload: seven 188-byte transport packets with the sync byte, payload
// type 33, counting sequence numbers.
std::vector<std::vector<uint8_t>> MakePackets(uint16_t &sequence)
{
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> payload(kPayloadSize);
  for (size_t frame = 0; frame < kFramesPerChunk; frame++)
  {
    for (size_t i = 0; i < kPayloadSize; i++)
      payload[i] = (i % 188 == 0) ? 0x47 : static_cast<uint8_t>(frame + i);
    const uint32_t timestamp = 90u * sequence;
    packets.push_back(ScriptedRtspServer::RtpPacket(33, sequence++, timestamp, 0x0BADCAFEu, payload));
  }
  return packets;
}

std::vector<uint8_t> Interleave(const std::vector<std::vector<uint8_t>> &packets)
{
  std::vector<uint8_t> chunk;
  for (const std::vector<uint8_t> &packet : packets)
  {
    const std::vector<uint8_t> framed = ScriptedRtspServer::Frame(0, packet);
    chunk.insert(chunk.end(), framed.begin(), framed.end());
  }
  return chunk;
}

double ThreadCpuSeconds()
{
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec + now.tv_nsec / 1e9;
}

double ProcessCpuSeconds()
{
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

uint64_t ResidentKilobytes()
{
  std::ifstream status("/proc/self/statm");
  uint64_t pages = 0;
  uint64_t resident = 0;
  status >> pages >> resident;
  return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// Holds the sender to the rate: sleeps until `bytes` are due (never when unpaced).
class Pacer
{
public:
  explicit Pacer(double rateMbits) : bytesPerSecond(rateMbits * 1e6 / 8), start(Clock::now()) {}

  void Wait(uint64_t bytes) const
  {
    if (this->bytesPerSecond <= 0)
      return;
    const Clock::time_point due = this->start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes / this->bytesPerSecond));
    std::this_thread::sleep_until(due);
  }

private:
  double bytesPerSecond;
  Clock::time_point start;
};

struct Figures
{
  std::atomic<uint64_t> delivered{0};
  std::atomic<uint64_t> sentFrames{0};
  std::atomic<unsigned> peakSessionBuffer{0};
  std::atomic<unsigned> peakSessionOccupied{0};
  std::atomic<uint64_t> peakTrackBacklog{0};
  std::atomic<uint64_t> peakResident{0};
  std::atomic<bool> senderDone{false};
  double senderCpu = 0;
  Clock::time_point lastByte;
  Clock::time_point senderStart;
  Clock::time_point senderEnd;
};

// Two UDP sockets on 127.0.0.1 for the server's data and control ports; closed with the object.
class UdpSender
{
public:
  UdpSender()
  {
    for (int &socket : this->sockets)
    {
      socket = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ::bind(socket, reinterpret_cast<sockaddr *>(&address), sizeof(address));
      const int size = 8 << 20;
      ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    }
  }
  ~UdpSender()
  {
    for (int socket : this->sockets)
      if (socket >= 0)
        ::close(socket);
  }
  UdpSender(const UdpSender &) = delete;
  UdpSender &operator=(const UdpSender &) = delete;

  unsigned Port(unsigned index) const
  {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(this->sockets[index], reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
  }

  // Sends `count` packets, taken round from `packets`, from the data socket to 127.0.0.1:port;
  // a full socket buffer is waited out (loopback drops nothing on the sending side then).
  bool Send(const std::vector<std::vector<uint8_t>> &packets, size_t first, unsigned count, unsigned port)
  {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(static_cast<uint16_t>(port));
    mmsghdr messages[kDatagramsPerSend] = {};
    iovec parts[kDatagramsPerSend];
    for (unsigned i = 0; i < count; i++)
    {
      const std::vector<uint8_t> &packet = packets[(first + i) % packets.size()];
      parts[i] = iovec{const_cast<uint8_t *>(packet.data()), packet.size()};
      messages[i].msg_hdr.msg_name = &target;
      messages[i].msg_hdr.msg_namelen = sizeof(target);
      messages[i].msg_hdr.msg_iov = &parts[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    unsigned sent = 0;
    while (sent < count)
    {
      const int result = ::sendmmsg(this->sockets[0], messages + sent, count - sent, 0);
      if (result < 0 && errno != EINTR && errno != EAGAIN && errno != ENOBUFS)
        return false;
      sent += (result > 0) ? static_cast<unsigned>(result) : 0;
    }
    return true;
  }

private:
  int sockets[2] = {-1, -1};
};

// The UDP session: SETUP is answered with the sender's two ports, the client's data port is noted.
void ScriptUdpSession(ScriptedRtspServer &server, UdpSender &sender, std::atomic<unsigned> &clientPort)
{
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  testsupport::ExpectAndAnswer(server, "DESCRIBE",
                               testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url("/test") + "/"));
  server.ExpectMethod("SETUP");
  server.Do([&sender, &clientPort](ScriptedConnection &connection) {
    unsigned first = 0;
    unsigned second = 0;
    if (!connection.LastRequest().ClientPorts(first, second))
      return false;
    clientPort = first;
    const std::string transport = "RTP/AVP;unicast;client_port=" + std::to_string(first) + "-" + std::to_string(second) +
                                  ";server_port=" + std::to_string(sender.Port(0)) + "-" + std::to_string(sender.Port(1));
    std::string answer = testsupport::SetupAnswer(transport);
    const std::string placeholder = "{cseq}";
    answer.replace(answer.find(placeholder), placeholder.size(), std::to_string(connection.LastRequest().cseq));
    return connection.Send(answer);
  });
  testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
}

void PrintUsage()
{
  std::fprintf(stderr, "usage: bench_Engine [--udp] [--rate MBITS] [--megabytes N]\n");
}
} // namespace

int main(int argc, char **argv)
{
  Options options;
  if (!ParseOptions(argc, argv, options))
  {
    PrintUsage();
    return 2;
  }
  const uint64_t frames = (options.megabytes * 1000000u + kPayloadSize - 1) / kPayloadSize;
  const uint64_t expectedBytes = frames * kPayloadSize;

  testsupport::TemporaryLogFolder logFolder;
  Figures figures;
  uint16_t sequence = 1;
  const std::vector<std::vector<uint8_t>> packets = MakePackets(sequence);
  const std::vector<uint8_t> chunk = Interleave(packets);
  const size_t frameBytes = chunk.size() / kFramesPerChunk;

  ScriptedRtspServer server;
  UdpSender sender;
  std::atomic<unsigned> clientPort{0};
  if (options.udp)
    ScriptUdpSession(server, sender, clientPort);
  else
    testsupport::ScriptInterleavedSession(server);
  server.Do([&](ScriptedConnection &connection) {
    const double cpuStart = ThreadCpuSeconds();
    figures.senderStart = Clock::now();
    const Pacer pacer(options.rateMbits);
    uint64_t sent = 0;
    while (sent < frames && !connection.Stopping())
    {
      const uint64_t count = std::min<uint64_t>(options.udp ? kDatagramsPerSend : kFramesPerChunk, frames - sent);
      pacer.Wait(sent * frameBytes);
      const bool good = options.udp ? sender.Send(packets, static_cast<size_t>(sent), static_cast<unsigned>(count), clientPort)
                                    : connection.Send(chunk.data(), static_cast<size_t>(count) * frameBytes);
      if (!good)
        break;
      sent += count;
      figures.sentFrames = sent;
    }
    figures.senderEnd = Clock::now();
    figures.senderCpu = ThreadCpuSeconds() - cpuStart;
    figures.senderDone = true;
    return true;
  });
  server.Start();

  CParameterCollection parameters;
  CLogger logger(&parameters);
  HANDLE mutex = CreateMutexW(nullptr, false, nullptr);
  std::unique_ptr<CRtspCurlInstance> engine(new CRtspCurlInstance(&logger, mutex));
  engine->SetReceiveDataTimeout(20000);
  // The default order tries interleaved first; --udp puts UDP before it.
  if (options.udp)
  {
    engine->SetUdpPreference(0);
    engine->SetSameConnectionTcpPreference(1);
  }
  CRtspDownloadRequest request;
  const std::string url = server.Url();
  const std::wstring wideUrl(url.begin(), url.end());
  request.SetUrl(wideUrl.c_str());
  const uint64_t residentStart = ResidentKilobytes();
  const double processCpuStart = ProcessCpuSeconds();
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
        figures.delivered += taken;
        figures.lastByte = Clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  // Until everything arrived; over UDP until the sender is done and nothing came for 300 ms.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(120);
  uint64_t lastSeen = 0;
  Clock::time_point lastChange = Clock::now();
  while (figures.delivered < expectedBytes && Clock::now() < deadline)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    figures.peakResident = std::max(figures.peakResident.load(), ResidentKilobytes());
    if (figures.delivered != lastSeen)
    {
      lastSeen = figures.delivered;
      lastChange = Clock::now();
    }
    else if (figures.senderDone && Clock::now() - lastChange > std::chrono::milliseconds(300))
      break;
  }
  stop = true;
  consumer.join();
  const double processCpu = ProcessCpuSeconds() - processCpuStart;
  const uint64_t residentEnd = ResidentKilobytes();
  server.WaitScriptDone(1000);
  engine.reset();
  server.Stop();
  CloseHandle(mutex);

  // From the sender's first byte: a consumer kept from the mutex would otherwise see one late pull
  // of everything and report a rate of its own making.
  const double seconds = std::chrono::duration<double>(figures.lastByte - figures.senderStart).count();
  const double senderSeconds = std::chrono::duration<double>(figures.senderEnd - figures.senderStart).count();
  const double megabytesDelivered = figures.delivered / 1e6;
  const double receiverCpu = processCpu - figures.senderCpu;
  const uint64_t sentBytes = figures.sentFrames * kPayloadSize;
  std::printf("bench_Engine: %s MPEG-TS over loopback, %llu frames of %zu payload bytes, sender %s\n",
              options.udp ? "UDP" : "interleaved", static_cast<unsigned long long>(frames), kPayloadSize,
              options.rateMbits > 0 ? (std::to_string(static_cast<int>(options.rateMbits)) + " Mbit/s").c_str() : "unpaced");
  std::printf("  delivered into the track buffer: %.1f MB of %.1f MB sent in %.3f s\n", megabytesDelivered, sentBytes / 1e6, seconds);
  std::printf("  delivered rate:  %.1f MB/s = %.2f Gbit/s = %.0f frames/s\n", megabytesDelivered / seconds,
              8 * megabytesDelivered / seconds / 1000, figures.delivered / kPayloadSize / seconds);
  if (senderSeconds > 0)
    std::printf("  sender rate:     %.1f MB/s = %.2f Gbit/s (done %.3f s after it started, %.2f CPU s)\n",
                sentBytes / 1e6 / senderSeconds, 8 * sentBytes / 1e9 / senderSeconds, senderSeconds, figures.senderCpu);
  std::printf("  receiving CPU:   %.2f s (engine worker and consumer) = %.2f CPU s per GB delivered\n", receiverCpu,
              figures.delivered > 0 ? receiverCpu / (figures.delivered / 1e9) : 0.0);
  std::printf("  resident memory: %llu kB at the start, %llu kB peak, %llu kB at the end\n",
              static_cast<unsigned long long>(residentStart), static_cast<unsigned long long>(figures.peakResident.load()),
              static_cast<unsigned long long>(residentEnd));
  std::printf("  peak session buffer: %u bytes allocated, %u bytes waiting\n", figures.peakSessionBuffer.load(),
              figures.peakSessionOccupied.load());
  std::printf("  peak track backlog between two pulls: %llu bytes\n", static_cast<unsigned long long>(figures.peakTrackBacklog.load()));
  if (options.udp)
  {
    const uint64_t lost = (sentBytes - std::min(sentBytes, figures.delivered.load())) / kPayloadSize;
    std::printf("  datagrams lost: %llu of %llu (%.3f %%)\n", static_cast<unsigned long long>(lost),
                static_cast<unsigned long long>(figures.sentFrames.load()), 100.0 * lost / std::max<uint64_t>(1, figures.sentFrames));
    return figures.delivered > 0 ? 0 : 1;
  }
  const bool complete = figures.delivered == expectedBytes;
  std::printf("  %s\n", complete ? "all bytes arrived" : "NOT all bytes arrived");
  return complete ? 0 : 1;
}
