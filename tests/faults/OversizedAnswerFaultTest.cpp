// Answers that would cost the client memory beyond reason: a 50 MB session description, a
// Content-Length of 2147483647, a 4 MB or a 2 KiB Session identifier, 100,000 header lines. Each
// start fails at once and cleanly ("RTSP answer too large" in the log, E_FAIL to the host), in a
// child process whose address space is limited, and the child's peak resident memory stays
// under 64 MB.

#include "FaultHarness.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <ostream>

namespace
{
using namespace faults;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

constexpr unsigned kTimeoutMs = 5000;
// The address space the child may use: a client that keeps a whole 50 MB answer (and formats it
// into a log line) runs out of it.
constexpr uint64_t kAddressLimit = uint64_t(1) << 30;
constexpr size_t kPeakResidentBoundKib = 64 * 1024;
// The child is given far longer than a refusal at once takes, only to tell a hang from an end.
constexpr Milliseconds kChildBound(60000);

// Sends `total` bytes made of `unit` after the head, in blocks, until done or the client leaves:
// the test process itself never holds more than one block.
ScriptedRtspServer::Step SendHeadThen(std::function<std::string(unsigned cseq)> head, std::string unit, size_t total,
                                      std::string tail = std::string())
{
  return [head, unit, total, tail](ScriptedConnection &connection) {
    if (!connection.Send(head(connection.LastRequest().cseq)))
      return false;
    std::string block;
    while (!unit.empty() && block.size() < 65536)
      block += unit;
    for (size_t sent = 0; sent < total && !block.empty(); sent += block.size())
      if (!connection.Send(block))
        return false;
    connection.Send(tail);
    return true;
  };
}

struct OversizedCase
{
  const char *name;
  const char *method; // its answer is the oversized one
  ScriptedRtspServer::Step answer;
};

void PrintTo(const OversizedCase &row, std::ostream *out)
{
  *out << row.name;
}

std::string Head(unsigned cseq, const std::string &headers)
{
  return "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
}

const OversizedCase kOversized[] = {
    {"description_of_50_mb", "DESCRIBE",
     SendHeadThen([](unsigned cseq) { return Head(cseq, "Content-Type: application/sdp\r\nContent-Length: 52428800\r\n\r\nv=0\r\n"); },
                  "a=x-filler:0123456789abcdef0123456789abcdef0123456789\r\n", 52428800)},
    {"content_length_2147483647", "DESCRIBE",
     SendHeadThen([](unsigned cseq) { return Head(cseq, "Content-Type: application/sdp\r\nContent-Length: 2147483647\r\n\r\n"); }, "v=0\r\n",
                  4u << 20)},
    {"header_lines_100000", "DESCRIBE",
     SendHeadThen([](unsigned cseq) { return Head(cseq, ""); }, "X-Header: some value\r\n", 100000 * 22, "\r\n")},
    {"session_identifier_of_4_mb", "SETUP",
     SendHeadThen([](unsigned cseq) { return Head(cseq, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: "); }, "s", 4u << 20,
                  ";timeout=60\r\n\r\n")},
    {"session_identifier_of_2_kib", "SETUP",
     SendHeadThen([](unsigned cseq) { return Head(cseq, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\nSession: " + std::string(2048, 's')); },
                  "", 0, "\r\n\r\n")},
};

class OversizedAnswer : public ::testing::TestWithParam<OversizedCase>
{
};

TEST_P(OversizedAnswer, FailsTheStartAtOnceWithBoundedMemory)
{
  const OversizedCase &row = GetParam();
  const ChildOutcome outcome = RunInChild(
      [&row]() {
    std::string problems;
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, row.method);
    server.ExpectMethod(row.method).Do(row.answer);
    // The other transport kinds are refused at once: only the oversized answer is looked at.
    server.SetIdleAnswer([](const testsupport::ScriptedRequest &) { return std::string("RTSP/1.0 461 Unsupported Transport\r\nCSeq: {cseq}\r\n\r\n"); });
    server.Start();
    FaultHost host(server.Url(), RunParameters(kTimeoutMs));
    const HRESULT result = host.Start();
    if (result != E_FAIL)
      problems += "start result " + std::to_string(result) + "\n";
    if (host.StartDuration() >= Milliseconds(kTimeoutMs))
      problems += "the start waited " + std::to_string(host.StartDuration().count()) + " ms\n";
    if (!host.LogContains(L"RTSP answer too large"))
      problems += "no \"RTSP answer too large\" in the log\n";
    if (host.IsConnected())
      problems += "still connected\n";
    host.Destroy();
    return problems;
  },
      kAddressLimit, kChildBound);
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal << ": " << outcome.report;
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.report, "");
  std::printf("peak resident memory of the child: %zu KiB\n", outcome.peakKib);
  if (ResidentMemoryIsMeaningful())
  {
    EXPECT_LT(outcome.peakKib, kPeakResidentBoundKib);
  }
}

// The address space now in use, in bytes (VmSize).
rlim_t AddressSpaceInUse()
{
  FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr)
    return 0;
  char line[256];
  unsigned long kib = 0;
  while (std::fgets(line, sizeof(line), status) != nullptr)
    if (std::sscanf(line, "VmSize: %lu kB", &kib) == 1)
      break;
  std::fclose(status);
  return static_cast<rlim_t>(kib) * 1024;
}

// The largest description allowed, under an address limit so tight that formatting it into a
// log line or copying it may be refused: whatever is refused, the start ends with a result (the
// host's process is never ended by the plug-in).
TEST(OversizedAnswerUnderPressure, LargestDescriptionWithLittleAddressSpaceEndsWithAResult)
{
  const uint64_t limit = AddressSpaceInUse() + (uint64_t(40) << 20);
  const ChildOutcome outcome = RunInChild(
      []() {
        ScriptedRtspServer server;
        ScriptSessionUntil(server, Transport::Interleaved, "DESCRIBE");
        server.ExpectMethod("DESCRIBE")
            .Do(SendHeadThen([](unsigned cseq) { return Head(cseq, "Content-Type: application/sdp\r\nContent-Length: 1048576\r\n\r\n"); },
                             std::string(1024 - 2, 'a') + "\r\n", 1048576));
        server.SetIdleAnswer([](const testsupport::ScriptedRequest &) { return std::string("RTSP/1.0 461 Unsupported Transport\r\nCSeq: {cseq}\r\n\r\n"); });
        server.Start();
        FaultHost host(server.Url(), RunParameters(kTimeoutMs));
        const HRESULT result = host.Start();
        host.Destroy();
        return (result == S_OK || result == E_FAIL || result == E_OUTOFMEMORY) ? std::string() : "start result " + std::to_string(result);
      },
      limit, kChildBound);
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal << ": " << outcome.report;
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(outcome.report, "");
  std::printf("peak resident memory of the child: %zu KiB\n", outcome.peakKib);
  if (ResidentMemoryIsMeaningful())
  {
    EXPECT_LT(outcome.peakKib, kPeakResidentBoundKib);
  }
}

INSTANTIATE_TEST_SUITE_P(, OversizedAnswer, ::testing::ValuesIn(kOversized), [](const auto &info) { return std::string(info.param.name); });
} // namespace
