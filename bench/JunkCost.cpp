// What junk on the RTSP connection costs: a one-track interleaved session plays 2000 RTP frames
// of 1316 payload bytes, with a run of N junk bytes after every 10th frame (between frames) or in
// the middle of every 10th frame (inside the frame it then breaks). Kinds of junk: random bytes
// with a "$" and a random channel and length every 7 bytes; a "$" header on the session's own
// channel announcing a long frame, followed by random bytes; a response head announcing a body of
// N bytes of which nothing comes. Prints, per kind, placement and N, the payload bytes lost and
// the frames lost beyond the frames the junk sits in; the bound is N bytes plus that frame.
//
//   bench_JunkCost

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "platform/Handle.h"
#include "platform/Mutex.h"
#include "session/RtspCurlInstance.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

namespace
{
constexpr size_t kFrames = 2000;
constexpr size_t kPayloadSize = 1316;
constexpr size_t kJunkEvery = 10;

enum class Kind
{
  RandomWithDollars,
  DollarOnOwnChannel,
  StrayHead,
};

const char *KindName(Kind kind)
{
  switch (kind)
  {
  case Kind::RandomWithDollars:
    return "random bytes, a \"$\" every 7";
  case Kind::DollarOnOwnChannel:
    return "\"$\" on the own channel + random";
  default:
    return "response head, body never sent";
  }
}

class Random
{
public:
  explicit Random(uint32_t seed) : state(seed) {}
  uint8_t Next()
  {
    this->state = this->state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(this->state >> 24);
  }

private:
  uint32_t state;
};

std::vector<uint8_t> Junk(Kind kind, size_t size, Random &random)
{
  std::vector<uint8_t> junk;
  if (kind == Kind::StrayHead)
  {
    const std::string head = "RTSP/1.0 200 OK\r\nCSeq: 999\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n";
    return std::vector<uint8_t>(head.begin(), head.end());
  }
  for (size_t i = 0; i < size; i++)
    junk.push_back(random.Next());
  for (size_t i = 0; kind == Kind::RandomWithDollars && i < size; i += 7)
    junk[i] = '$';
  if (kind == Kind::DollarOnOwnChannel && size >= 5)
  {
    junk[0] = '$';
    junk[1] = 0;
    junk[4] = 0x80; // an RTP version octet
  }
  return junk;
}

struct Result
{
  uint64_t junkBytes = 0;
  size_t framesHit = 0;      // frames the junk sits in
  size_t framesLost = 0;     // frames not delivered intact
  uint64_t payloadLost = 0;  // their payload bytes
  bool complete = true;
};

Result Run(Kind kind, size_t size, bool inside)
{
  Random random(static_cast<uint32_t>(size * 31 + static_cast<unsigned>(kind) * 7 + (inside ? 1 : 0)));
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<uint8_t> stream;
  Result result;
  for (size_t i = 0; i < kFrames; i++)
  {
    payloads.push_back(ScriptedRtspServer::CountingBytes(kPayloadSize, static_cast<uint32_t>(i + 1)));
    std::vector<uint8_t> frame = ScriptedRtspServer::Frame(0, ScriptedRtspServer::RtpPacket(33, static_cast<uint16_t>(i), 90u * i, 0x1234u, payloads.back()));
    if (i % kJunkEvery != kJunkEvery - 1)
    {
      stream.insert(stream.end(), frame.begin(), frame.end());
      continue;
    }
    const std::vector<uint8_t> junk = Junk(kind, size, random);
    result.junkBytes += junk.size();
    if (inside)
    {
      result.framesHit++;
      frame.insert(frame.begin() + static_cast<long>(frame.size() / 2), junk.begin(), junk.end());
      stream.insert(stream.end(), frame.begin(), frame.end());
    }
    else
    {
      stream.insert(stream.end(), frame.begin(), frame.end());
      stream.insert(stream.end(), junk.begin(), junk.end());
    }
  }
  // The last frame shows where the stream ends.
  const std::vector<uint8_t> last = ScriptedRtspServer::Frame(0, ScriptedRtspServer::RtpPacket(33, 9999, 0, 0x1234u, std::vector<uint8_t>(188, 0x47)));
  stream.insert(stream.end(), last.begin(), last.end());

  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do([&stream](ScriptedConnection &connection) { return connection.Send(stream); });
  server.Start();
  CParameterCollection parameters;
  CLogger logger(&parameters);
  HANDLE mutex = CreateMutexW(nullptr, false, nullptr);
  std::vector<uint8_t> delivered;
  {
    std::unique_ptr<CRtspCurlInstance> engine(new CRtspCurlInstance(&logger, mutex));
    engine->SetReceiveDataTimeout(5000);
    CRtspDownloadRequest request;
    const std::string url = server.Url();
    const std::wstring wideUrl(url.begin(), url.end());
    request.SetUrl(wideUrl.c_str());
    if (!engine->Initialize(&request))
    {
      result.complete = false;
      CloseHandle(mutex);
      return result;
    }
    Clock::time_point lastChange = Clock::now();
    while (Clock::now() - lastChange < std::chrono::milliseconds(500))
    {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ScopedMutexLock lock(mutex);
      CLinearBuffer *track = engine->GetRtspDownloadResponse()->GetRtspTracks()->ItemAt(0)->GetDownloadResponse()->GetReceivedData();
      const unsigned taken = track->OccupiedSize();
      if (taken == 0)
        continue;
      delivered.insert(delivered.end(), track->GetReadPosition(), track->GetReadPosition() + taken);
      track->Consume(taken);
      lastChange = Clock::now();
    }
  }
  CloseHandle(mutex);

  // Each frame's payload is unique: look for them in order; what lies between two found ones is
  // the broken remains of a frame the junk sat in.
  size_t at = 0;
  for (const std::vector<uint8_t> &payload : payloads)
  {
    const auto found = std::search(delivered.begin() + static_cast<long>(at), delivered.end(), payload.begin(), payload.end());
    if (found == delivered.end())
    {
      result.framesLost++;
      result.payloadLost += payload.size();
      continue;
    }
    at = static_cast<size_t>(found - delivered.begin()) + payload.size();
  }
  return result;
}
} // namespace

int main()
{
  testsupport::TemporaryLogFolder logFolder;
  std::printf("junk cost: %zu frames of %zu payload bytes (%zu-byte frames), junk after or inside every %zuth frame\n", kFrames,
              kPayloadSize, kPayloadSize + 16, kJunkEvery);
  std::printf("  %-34s %-8s %6s %10s %10s %12s %14s %s\n", "kind", "place", "N", "junk runs", "junk bytes", "frames lost",
              "beyond the hit", "payload lost per run (bound: the hit frame's 1316)");
  for (const Kind kind : {Kind::RandomWithDollars, Kind::DollarOnOwnChannel, Kind::StrayHead})
    for (const bool inside : {false, true})
      for (const size_t size : {size_t(1), size_t(18), size_t(200), size_t(5000), size_t(60000)})
      {
        if (kind == Kind::DollarOnOwnChannel && size < 5)
          continue;
        const Result result = Run(kind, size, inside);
        const size_t runs = kFrames / kJunkEvery;
        const long beyond = static_cast<long>(result.framesLost) - static_cast<long>(result.framesHit);
        std::printf("  %-34s %-8s %6zu %10zu %10llu %12zu %14ld %10.1f%s\n", KindName(kind), inside ? "inside" : "between", size, runs,
                    static_cast<unsigned long long>(result.junkBytes), result.framesLost, beyond,
                    static_cast<double>(result.payloadLost) / runs, result.complete ? "" : "  (session not set up)");
      }
  return 0;
}
