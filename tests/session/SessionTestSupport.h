#pragma once

// What the engine tests share: an engine with its logger and data mutex in a temporary log
// folder, access to the steps Initialize is made of (to drive the worker on a connection a test
// opened), reading the track buffer as the plug-in does, and waiting with a bound.

#include "support/PacketRun.h"
#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"

#include "common/Logger.h"
#include "common/ScopedMutexLock.h"
#include "platform/Handle.h"
#include "platform/Mutex.h"
#include "session/RtspCurlInstance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sessiontest
{
inline std::wstring Wide(const std::string &text)
{
  return std::wstring(text.begin(), text.end());
}

// The engine with its steps opened up for tests.
class TestableEngine : public CRtspCurlInstance
{
public:
  using CRtspCurlInstance::CRtspCurlInstance;
  // The worker is stopped while this is still the object's class: it makes virtual calls until it
  // ends, and the base destructors would change the object's class under it.
  ~TestableEngine() override { this->StopReceivingData(); }

  // Starts the worker and connects, without any request: the state Initialize is in before OPTIONS.
  bool Open(const std::string &url)
  {
    CRtspDownloadRequest request;
    const std::wstring wide = Wide(url);
    return request.SetUrl(wide.c_str()) && this->StartSession(&request) && this->OpenConnection() == 0;
  }
  // A track on the connection's own ports, as an interleaved SETUP makes it.
  bool AddInterleavedTrack()
  {
    std::unique_ptr<CRtspTrack> track(new CRtspTrack());
    track->SetServerDataPort(this->connectionRemotePort);
    track->SetServerControlPort(this->connectionRemotePort);
    track->SetClientDataPort(this->connectionLocalPort);
    track->SetClientControlPort(this->connectionLocalPort);
    if (!this->AddTrackLocked(track.get()))
      return false;
    track.release();
    return true;
  }
  // The check of a completed exchange's answer, without a connection.
  using CRtspCurlInstance::CheckAnswer;
  void SetRtspState(int value) { this->rtspState = value; }
  int GetRtspState() const { return this->rtspState; }
  const wchar_t *GetSessionId() const { return this->sessionId; }
  unsigned NextSequenceNumber() { return this->sequenceNumber++; }
  void SetSessionIdForTest(const wchar_t *value)
  {
    FreeAndClear(this->sessionId);
    this->sessionId = (value != nullptr) ? DuplicateString(value) : nullptr;
  }
};

// An engine in a temporary log folder. The scripted server must outlive it (declare it first):
// the engine's destruction sends TEARDOWN.
class EngineHarness
{
public:
  EngineHarness()
  {
    this->parameters.reset(new CParameterCollection());
    this->logger.reset(new CLogger(this->parameters.get()));
    this->mutex = CreateMutexW(nullptr, false, nullptr);
    this->engine.reset(new TestableEngine(this->logger.get(), this->mutex));
    this->engine->SetReceiveDataTimeout(5000);
  }
  ~EngineHarness()
  {
    this->engine.reset();
    if (this->mutex != nullptr)
      CloseHandle(this->mutex);
    // A failing test shows the end of the engine's log.
    if (::testing::Test::HasFailure())
    {
      const std::wstring log = this->Log();
      const std::wstring tail = log.size() > 12000 ? log.substr(log.size() - 12000) : log;
      std::fprintf(stderr, "--- end of the engine's log ---\n%ls\n", tail.c_str());
    }
  }
  EngineHarness(const EngineHarness &) = delete;
  EngineHarness &operator=(const EngineHarness &) = delete;

  TestableEngine &Engine() { return *this->engine; }
  HANDLE Mutex() const { return this->mutex; }
  void DestroyEngine() { this->engine.reset(); }

  bool Initialize(const std::string &url)
  {
    CRtspDownloadRequest request;
    const std::wstring wide = Wide(url);
    return request.SetUrl(wide.c_str()) && this->engine->Initialize(&request);
  }

  // Bytes buffered for track `index`, taken out as the plug-in's ReceiveData does.
  std::vector<uint8_t> TakeTrackBytes(unsigned index = 0)
  {
    ScopedMutexLock lock(this->mutex);
    CRtspTrack *track = this->engine->GetRtspDownloadResponse()->GetRtspTracks()->ItemAt(index);
    if (track == nullptr)
      return {};
    CLinearBuffer *buffer = track->GetDownloadResponse()->GetReceivedData();
    std::vector<uint8_t> bytes(buffer->OccupiedSize());
    buffer->Peek(bytes.data(), static_cast<unsigned>(bytes.size()));
    buffer->Consume(static_cast<unsigned>(bytes.size()));
    return bytes;
  }

  // Collects track bytes until `count` arrived or the time is over.
  std::vector<uint8_t> CollectTrackBytes(size_t count, unsigned timeoutMs = 10000)
  {
    std::vector<uint8_t> collected;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (collected.size() < count && std::chrono::steady_clock::now() < deadline)
    {
      const std::vector<uint8_t> more = this->TakeTrackBytes();
      collected.insert(collected.end(), more.begin(), more.end());
      if (more.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return collected;
  }

  unsigned TrackCount()
  {
    ScopedMutexLock lock(this->mutex);
    return this->engine->GetRtspDownloadResponse()->GetRtspTracks()->Count();
  }

  // Capacity of the session buffer (bytes read from the connection and not yet consumed).
  unsigned SessionBufferSize()
  {
    ScopedMutexLock lock(this->mutex);
    return this->engine->GetRtspDownloadResponse()->GetReceivedData()->GetSize();
  }

  std::wstring Log() const { return this->logFolder.ReadLog(); }
  bool LogContains(const std::wstring &text) const { return this->Log().find(text) != std::wstring::npos; }
  size_t LogCount(const std::wstring &text) const
  {
    const std::wstring log = this->Log();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1))
      count++;
    return count;
  }

private:
  testsupport::TemporaryLogFolder logFolder;
  std::unique_ptr<CParameterCollection> parameters;
  std::unique_ptr<CLogger> logger;
  HANDLE mutex = nullptr;
  std::unique_ptr<TestableEngine> engine;
};

// Waits until the condition holds or the time is over; answers the condition.
inline bool WaitUntil(const std::function<bool()> &condition, unsigned timeoutMs = 10000)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition())
  {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

using testsupport::Concatenated;
using testsupport::PacketRun;
using testsupport::SendFrames;

// RTP packets of payload type 33 with pseudo-random payloads of the given sizes.

inline PacketRun MakePacketRun(const std::vector<size_t> &sizes, uint32_t seed, uint16_t firstSequence = 1)
{
  PacketRun run;
  uint16_t sequence = firstSequence;
  for (const size_t size : sizes)
  {
    const std::vector<uint8_t> payload = testsupport::ScriptedRtspServer::CountingBytes(size, seed++);
    const uint32_t timestamp = 1000u * sequence;
    run.packets.push_back(testsupport::ScriptedRtspServer::RtpPacket(33, sequence, timestamp, 0x11223344u, payload));
    sequence++;
    run.payload.insert(run.payload.end(), payload.begin(), payload.end());
  }
  return run;
}

// The RTP payload of every channel-0 frame of concatenated interleaved frames, computed here
// independently of the engine's parser (CSRC list, header extension and padding removed).
inline std::vector<uint8_t> PayloadOfFrames(const std::vector<uint8_t> &frames, uint8_t channel = 0)
{
  std::vector<uint8_t> payload;
  size_t at = 0;
  while (at + 4 <= frames.size() && frames[at] == '$')
  {
    const size_t length = (size_t(frames[at + 2]) << 8) | frames[at + 3];
    const uint8_t *packet = frames.data() + at + 4;
    if (frames[at + 1] == channel && length >= 12)
    {
      size_t header = 12 + 4 * (packet[0] & 0x0F);
      if ((packet[0] & 0x10) && header + 4 <= length)
        header += 4 + 4 * ((size_t(packet[header + 2]) << 8) | packet[header + 3]);
      size_t end = length;
      if ((packet[0] & 0x20) && end > header)
        end -= packet[length - 1];
      if (end > header)
        payload.insert(payload.end(), packet + header, packet + end);
    }
    at += 4 + length;
  }
  return payload;
}
} // namespace sessiontest
