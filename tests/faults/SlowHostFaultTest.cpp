// A host that stops taking the data for a while: the track buffer stays at its bound, the oldest
// whole transport stream packets are dropped and counted, the host sees the gap in the stream
// positions, every byte it does get is the right one at its position, the log says what was
// lost, and the process's peak resident memory stays under 64 MB.

#include "FaultHarness.h"

#include "session/TrackPayloadBound.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace faults;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

constexpr unsigned kTimeoutMs = 5000;
constexpr size_t kPeakResidentBoundKib = 64 * 1024;
constexpr Milliseconds kChildBound(120000);
// Seven transport stream packets in each RTP packet, as cameras send them.
constexpr unsigned kPayloadSize = 7 * RTSP_TRACK_BUFFER_TS_PACKET;
// Half as much again as the bound, while the host takes nothing.
constexpr uint64_t kStreamBytes = (uint64_t(RTSP_TRACK_BUFFER_MAXIMUM) * 3 / 2) / kPayloadSize * kPayloadSize;

// The stream byte at a position: transport stream packets whose other bytes tell the position.
uint8_t StreamByte(uint64_t position)
{
  if (position % RTSP_TRACK_BUFFER_TS_PACKET == 0)
    return RTSP_TRACK_BUFFER_TS_SYNC;
  return static_cast<uint8_t>((position * 2654435761u) >> 13);
}

// Sends the stream in frames, made one at a time (the test holds no copy of the stream).
ScriptedRtspServer::Step SendStream()
{
  return [](ScriptedConnection &connection) {
    std::vector<uint8_t> payload(kPayloadSize);
    uint16_t sequence = 1;
    for (uint64_t position = 0; position < kStreamBytes; position += kPayloadSize, sequence++)
    {
      for (unsigned i = 0; i < kPayloadSize; i++)
        payload[i] = StreamByte(position + i);
      if (!connection.SendFrame(0, ScriptedRtspServer::RtpPacket(33, sequence, sequence * 90u, 0x1234u, payload)))
        return false;
    }
    return true;
  };
}

TEST(SlowHost, OldestPacketsAreDroppedCountedAndShownAsAGap)
{
  const ChildOutcome outcome = RunInChild(
      []() {
        std::string problems;
        ScriptedRtspServer server;
        testsupport::ScriptInterleavedSession(server);
        server.Do(SendStream());
        server.Start();
        FaultHost host(server.Url(), RunParameters(kTimeoutMs));
        uint64_t delivered = 0;
        uint64_t gaps = 0;
        int64_t next = 0;
        bool wrongByte = false;
        host.SetPacketObserver([&](int64_t start, const uint8_t *bytes, unsigned length) {
          if (start < next)
            wrongByte = true;
          gaps += static_cast<uint64_t>(start - next);
          for (unsigned i = 0; i < length && !wrongByte; i++)
            wrongByte = bytes[i] != StreamByte(static_cast<uint64_t>(start) + i);
          next = start + length;
          delivered += length;
        });
        if (host.Start() != S_OK)
          return std::string("the start failed\n");
        // The host takes nothing until the whole stream was sent.
        if (!server.WaitScriptDone(60000))
          problems += "the stream was not sent\n";
        std::this_thread::sleep_for(Milliseconds(500));
        host.Pull([&](const PullState &) { return static_cast<uint64_t>(next) >= kStreamBytes; }, Milliseconds(30000));
        if (static_cast<uint64_t>(next) != kStreamBytes)
          problems += "positions end at " + std::to_string(next) + " of " + std::to_string(kStreamBytes) + "\n";
        if (wrongByte)
          problems += "a delivered byte is not the stream's byte at its position\n";
        if (gaps == 0 || gaps % RTSP_TRACK_BUFFER_TS_PACKET != 0)
          problems += "dropped " + std::to_string(gaps) + " bytes, not whole packets\n";
        if (gaps + delivered != kStreamBytes)
          problems += "delivered and dropped bytes do not add up\n";
        // The last count goes to the log when the worker ends.
        host.Destroy();
        if (!host.LogContains(L"[Warning] Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): track buffer full (" +
                              std::to_wstring(RTSP_TRACK_BUFFER_MAXIMUM) + L" bytes): the host does not take the data in time, " +
                              std::to_wstring(gaps) + L" bytes dropped, " + std::to_wstring(gaps) + L" in all"))
          problems += "no warning with the count of the dropped bytes\n";
        return problems;
      },
      0, kChildBound);
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal << ": " << outcome.report;
  EXPECT_EQ(outcome.report, "");
  std::printf("peak resident memory of the child: %zu KiB\n", outcome.peakKib);
  if (ResidentMemoryIsMeaningful())
  {
    EXPECT_LT(outcome.peakKib, kPeakResidentBoundKib);
  }
}
} // namespace
