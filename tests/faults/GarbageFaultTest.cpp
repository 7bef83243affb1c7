// The server sends garbage: in place of an answer the start fails with a clear outcome (at once
// when the answer is a broken response, after the time-out when nothing usable came) and memory
// stays bounded however much arrives; between interleaved frames the garbage is dropped and
// reported a few times, and every frame after it arrives byte for byte, soon.

#include "FaultHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <thread>

namespace
{
using namespace faults;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

constexpr unsigned kTimeoutMs = 1500;
// The time-out of runs that must not wait for it: far beyond the bound of what they may take.
constexpr unsigned kLongTimeoutMs = 30000;
// Bytes of garbage the engine may hold at once: one read of the connection, a stray response it
// waits for (up to 1 MiB), a frame it waits for (up to 64 KiB); with the doubling of a growing
// buffer.
constexpr unsigned kSessionBufferBound = 4u << 20;

// Pseudo-random bytes in which no frame ("$") and no response ("RTSP/") can start.
std::vector<uint8_t> Noise(size_t count, uint32_t seed)
{
  std::vector<uint8_t> bytes = ScriptedRtspServer::CountingBytes(count, seed);
  for (uint8_t &byte : bytes)
    if (byte == '$' || byte == 'R')
      byte = '#';
  return bytes;
}

std::string Repeated(const std::string &unit, size_t count)
{
  std::string text;
  text.reserve(unit.size() * count);
  for (size_t i = 0; i < count; i++)
    text += unit;
  return text;
}

// ----- garbage in place of an answer -----

struct AnswerGarbageCase
{
  const char *name;
  const char *method;      // its answer is replaced
  std::string answer;      // "{cseq}" filled in
  HRESULT result;
  bool atOnce;             // the start ends well before the time-out
  const wchar_t *logLine;  // the plug-in's account of the answer
};

void PrintTo(const AnswerGarbageCase &row, std::ostream *out)
{
  *out << row.name;
}

std::string NoiseText(size_t count, uint32_t seed)
{
  const std::vector<uint8_t> bytes = Noise(count, seed);
  return std::string(bytes.begin(), bytes.end());
}

const AnswerGarbageCase kAnswerGarbage[] = {
  {"binary_noise_for_options", "OPTIONS", NoiseText(3000, 5), E_FAIL, false, L"not interleaved packet and also not RTSP response"},
  {"http_answer_for_options", "OPTIONS", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", E_FAIL, false,
   L"not interleaved packet and also not RTSP response"},
  {"status_line_without_code_for_describe", "DESCRIBE", "RTSP/1.0\r\nCSeq: {cseq}\r\n\r\n", E_FAIL, true,
   L"[Warning] Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): RTSP response:\nRTSP/1.0"},
  // An empty reason phrase is still an answer.
  {"status_line_without_reason_for_setup", "SETUP", "RTSP/1.0 200 \r\nCSeq: {cseq}\r\nTransport: RTP/AVP/TCP;interleaved=0-1\r\n\r\n",
   S_OK, true, L"CurlWorker(): RTSP response:\nRTSP/1.0 200 \r\nCSeq"},
  {"noise_before_a_good_answer_for_setup", "SETUP",
   NoiseText(5000, 9) + "\r\n" + testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1"), S_OK, true,
   L"not interleaved packet and also not RTSP response"},
  {"stray_answer_before_the_answer_for_play", "PLAY",
   "RTSP/1.0 200 OK\r\nCSeq: 999\r\nSession: 12345678\r\n\r\n" + testsupport::PlayAnswer(), E_FAIL, true,
   L"request (4) and response (999) sequence numbers not equal"},
};

class GarbageInsteadOfAnswer : public ::testing::TestWithParam<AnswerGarbageCase>
{
};

TEST_P(GarbageInsteadOfAnswer, GivesAClearOutcome)
{
  const AnswerGarbageCase &row = GetParam();
  const PacketRun run = MakePacketRun(20, 1316, 401);
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionAnswering(server, row.method, row.answer, row.result == S_OK);
    if (row.result == S_OK)
      server.Do(SendFrames(run));
    server.Start();
    FaultHost host(server.Url(), RunParameters(row.atOnce ? kLongTimeoutMs : kTimeoutMs));

    EXPECT_EQ(host.Start(), row.result);
    EXPECT_LT(host.StartDuration(), HangBound(row.atOnce ? Milliseconds(0) : Milliseconds(kTimeoutMs)));
    EXPECT_TRUE(host.LogContains(row.logLine));
    if (row.result == S_OK)
    {
      EXPECT_TRUE(host.PullBytes(run.payload.size(), Milliseconds(20000)));
      EXPECT_EQ(host.State().bytes, run.payload);
    }
    EXPECT_EQ(host.IsConnected(), row.result == S_OK);
  }
  leftovers.Check();
}

INSTANTIATE_TEST_SUITE_P(, GarbageInsteadOfAnswer, ::testing::ValuesIn(kAnswerGarbage),
                         [](const auto &info) { return std::string(info.param.name); });

// An answer whose head never ends, arriving as fast as the client takes it, for longer than the
// time-out: the exchange must end by the time-out at the latest, and the client must not keep
// all of it. The server answers nothing after it, so the SETUP of each further transport kind
// (UDP, TCP) waits its time-out too.
ScriptedRtspServer::Step EndlessHead(Milliseconds duration)
{
  return [duration](ScriptedConnection &connection) {
    std::string head = "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(connection.LastRequest().cseq) + "\r\n";
    if (!connection.Send(head))
      return true;
    const std::string lines = Repeated("X-Padding: " + std::string(1000, 'a') + "\r\n", 64);
    const auto end = Clock::now() + duration;
    while (Clock::now() < end && connection.Send(lines))
    {
    }
    return true;
  };
}

TEST(GarbageInsteadOfAnswerMemory, AnAnswerThatNeverEndsIsNotKeptWhole)
{
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, "SETUP");
    server.ExpectMethod("SETUP").Do(EndlessHead(Milliseconds(kLongTimeoutMs)));
    SilenceAfterScript(server);
    server.Start();
    FaultHost host(server.Url(), RunParameters(kTimeoutMs));

    ResetPeakResident();
    const size_t before = PeakResidentKib();
    EXPECT_EQ(host.Start(), E_FAIL);
    EXPECT_LT(host.StartDuration(), HangBound(Milliseconds(3 * kTimeoutMs)));
    const size_t growth = PeakResidentKib() - before;
    std::printf("peak resident memory grew by %zu KiB during the start\n", growth);
    if (ResidentMemoryIsMeaningful())
    {
      EXPECT_LT(growth, size_t{64} << 10) << "KiB: the endless answer was kept";
    }
  }
  leftovers.Check();
}

struct AnswerGarbageToolCase
{
  const char *name;
  const char *method;
  std::string answer;
  const char *cause; // the expected cause after "could not start (1 attempt): "
};

void PrintTo(const AnswerGarbageToolCase &row, std::ostream *out)
{
  *out << row.name;
}

const AnswerGarbageToolCase kAnswerGarbageTools[] = {
  {"binary_noise_for_options", "OPTIONS", NoiseText(3000, 5), "server sent bytes that are neither an RTSP answer nor media"},
  // A broken response is not an RTSP answer, and the connection is still there.
  {"status_line_without_code_for_describe", "DESCRIBE", "RTSP/1.0\r\nCSeq: {cseq}\r\n\r\n",
   "server's answer to DESCRIBE is not a valid RTSP answer (status line without a status code)"},
};

class GarbageInsteadOfAnswerReceiver : public ::testing::TestWithParam<AnswerGarbageToolCase>
{
};

TEST_P(GarbageInsteadOfAnswerReceiver, ExitsThreeNamingTheCause)
{
  ScriptedRtspServer server;
  ScriptSessionAnswering(server, GetParam().method, GetParam().answer, false);
  server.Start();

  const ToolRun result = RunReceiver(server.Url(), {"--set", "RtspReceiveDataTimeout=1500", "--set",
                                                    "RtspOpenConnectionMaximumAttempts=1"},
                                     Milliseconds(20000));
  EXPECT_EQ(result.exitCode, 3) << result.err;
  const std::string cause = CauseLine(result.err);
  EXPECT_EQ(cause, std::string("could not start (1 attempt): ") + GetParam().cause) << result.err;
  EXPECT_FALSE(Contains(cause, " lost")) << "the connection was not lost";
}

INSTANTIATE_TEST_SUITE_P(, GarbageInsteadOfAnswerReceiver, ::testing::ValuesIn(kAnswerGarbageTools),
                         [](const auto &info) { return std::string(info.param.name); });

// ----- garbage between frames -----

struct StreamGarbageCase
{
  const char *name;
  std::vector<uint8_t> garbage; // sent between two runs of frames
  const wchar_t *warning;       // the Warning it causes (once, then counts)
  std::vector<size_t> cuts;     // the garbage arrives in pieces cut here, 20 ms apart
};

void PrintTo(const StreamGarbageCase &row, std::ostream *out)
{
  *out << row.name;
}

const StreamGarbageCase kStreamGarbage[] = {
  {"binary_noise", Noise(300000, 17), L"not interleaved packet and also not RTSP response", {}},
  // Pieces that end just after a "$": the client sees it before the bytes that show it is no
  // frame start.
  {"text_with_dollar_signs", Bytes(Repeated("a price of $12.50 or $3, paid in $\r\n", 3000)),
   L"not interleaved packet and also not RTSP response", {12, 36 + 12, 72 + 22, 108 + 34}},
  {"complete_responses_outside_an_exchange", Bytes(Repeated("RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n", 2000)),
   L"RTSP response outside of an exchange dropped", {}},
  // Each line could start a response, and none ends: the whole run is one unfinished response
  // from wherever it is looked at.
  {"status_lines_that_never_end", Bytes(Repeated("RTSP/1.0 200 OK\r\n", 2400)), L"neither an RTSP response nor an interleaved frame", {}},
  // The same once more than a mebibyte is buffered, when waiting for the end gives way to
  // skipping: each line must not be parsed again to the end of the buffer.
  {"status_lines_then_a_mebibyte_of_noise", Concatenated({Bytes(Repeated("RTSP/1.0 200 OK\r\n", 1200)), Noise(1100000, 19)}),
   L"neither an RTSP response nor an interleaved frame", {}},
  {"request_line_words_without_request", Bytes(Repeated("PLAY RTSP/1.0 ", 5000)), L"not interleaved packet and also not RTSP response", {}},
  // Each line could start a request of the server, and none ends.
  {"request_lines_that_never_end", Bytes(Repeated("GET_PARAMETER * RTSP/1.0\r\n", 2000)),
   L"not interleaved packet and also not RTSP response", {}},
};

class GarbageBetweenFrames : public ::testing::TestWithParam<StreamGarbageCase>
{
};

TEST_P(GarbageBetweenFrames, IsDroppedAndTheFramesAfterItArriveSoon)
{
  const StreamGarbageCase &row = GetParam();
  const PacketRun before = MakePacketRun(30, 1316, 501);
  const PacketRun after = MakePacketRun(30, 1316, 601, 31);
  const std::vector<uint8_t> expected = Concatenated({before.payload, after.payload});
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, "");
    const std::string garbage(row.garbage.begin(), row.garbage.end());
    const std::vector<size_t> cuts = row.cuts;
    server.Do(SendFrames(before))
      .Do([garbage, cuts](ScriptedConnection &connection) { return connection.SendInPieces(garbage, cuts, 20); })
      .Do(SendFrames(after));
    server.Start();
    FaultHost host(server.Url(), RunParameters(kLongTimeoutMs));

    ASSERT_EQ(host.Start(), S_OK);
    const auto start = Clock::now();
    EXPECT_TRUE(host.PullBytes(expected.size(), Milliseconds(kLongTimeoutMs)));
    const auto took = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
    // Held up, the frames after it would come only with the time-out's recovery.
    EXPECT_LT(took, HangBound(Milliseconds(20 * row.cuts.size())))
      << row.garbage.size() << " bytes of garbage held the stream up";
    EXPECT_EQ(host.State().bytes, expected) << host.State().bytes.size() << " of " << expected.size() << " bytes";
    EXPECT_LE(host.State().peakSessionCapacity, kSessionBufferBound);
    host.Stop();
    EXPECT_GE(host.LogCount(L"[Warning]"), 1u);
    EXPECT_LE(host.LogCount(row.warning), 2u) << "reported once, then as a count";
    EXPECT_FALSE(host.LogContains(L"error while sending, receiving or processing data"));
  }
  leftovers.Check();
}

INSTANTIATE_TEST_SUITE_P(, GarbageBetweenFrames, ::testing::ValuesIn(kStreamGarbage),
                         [](const auto &info) { return std::string(info.param.name); });

// A long run: 32 MiB of garbage in pieces, a frame after each piece. The buffers and the process
// stay small, the log gets a line now and then, and every frame arrives. A frame that garbage
// follows directly cannot be told from garbage, so each RTP frame is followed by an RTCP frame
// (which carries no payload) before the next piece.
TEST(GarbageBetweenFramesMemory, ALongRunKeepsMemoryAndLogBounded)
{
  constexpr size_t kPieces = 512;
  constexpr size_t kPieceSize = 65536;
  const PacketRun run = MakePacketRun(kPieces, 1316, 701);
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, "");
    server.Do([run](ScriptedConnection &connection) {
      for (size_t i = 0; i < run.packets.size(); i++)
        if (!connection.Send(Noise(kPieceSize, static_cast<uint32_t>(i))) || !connection.SendFrame(0, run.packets[i]) ||
            !connection.SendFrame(1, ScriptedRtspServer::RtcpReceiverReport(0x0BADCAFEu)))
          return false;
      return true;
    });
    server.Start();
    FaultHost host(server.Url(), RunParameters(5000));

    ASSERT_EQ(host.Start(), S_OK);
    const auto start = Clock::now();
    EXPECT_TRUE(host.PullBytes(run.payload.size(), Milliseconds(20000)));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(host.State().bytes, run.payload) << host.State().bytes.size() << " of " << run.payload.size() << " bytes";
    const PullState &state = host.State();
    std::printf("%zu MiB of garbage in %.2f s; peak session buffer %u KiB, track buffer %u KiB, resident %zu -> %zu KiB\n",
                kPieces * kPieceSize >> 20, seconds, state.peakSessionCapacity >> 10, state.peakTrackCapacity >> 10,
                state.firstResidentKib, state.peakResidentKib);
    EXPECT_LE(state.peakSessionCapacity, kSessionBufferBound);
    EXPECT_LE(state.peakTrackCapacity, 4u << 20);
    if (ResidentMemoryIsMeaningful())
    {
      EXPECT_LT(state.peakResidentKib - state.firstResidentKib, size_t{48} << 10) << "KiB of growth";
    }
    host.Stop();
    // Per kind of drop: the first one in full, then a count at most once a second, and the final
    // count.
    EXPECT_LE(host.LogCount(L"[Warning]"), 2 * (2u + static_cast<size_t>(seconds)));
  }
  leftovers.Check();
}
} // namespace
