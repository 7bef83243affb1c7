// velmora-receive writing to an output that stops taking the bytes for a while (a pipe nobody
// reads): the plug-in drops the oldest packets beyond its track buffer, and the tool says so on
// standard error, counts them in the stats (dropped_bytes) and, with --strict, exits with 5.

#include "ToolProcess.h"

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"
#include "session/TrackPayloadBound.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace
{
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

constexpr unsigned kPayloadSize = 7 * RTSP_TRACK_BUFFER_TS_PACKET;
// Twice the track buffer, sent as fast as the connection takes it.
constexpr uint64_t kStreamBytes = 2 * uint64_t(RTSP_TRACK_BUFFER_MAXIMUM) / kPayloadSize * kPayloadSize;

ScriptedRtspServer::Step SendStream()
{
  return [](ScriptedConnection &connection) {
    std::vector<uint8_t> payload(kPayloadSize, 0x22);
    for (unsigned i = 0; i < kPayloadSize; i += RTSP_TRACK_BUFFER_TS_PACKET)
      payload[i] = RTSP_TRACK_BUFFER_TS_SYNC;
    uint16_t sequence = 1;
    for (uint64_t sent = 0; sent < kStreamBytes; sent += kPayloadSize, sequence++)
      if (!connection.SendFrame(0, ScriptedRtspServer::RtpPacket(33, sequence, sequence * 90u, 0x4321u, payload)))
        return false;
    return true;
  };
}

struct SlowOutputCase
{
  const char *name;
  bool strict;
  int exitCode;
};

class VelmoraReceiveSlowOutput : public ::testing::TestWithParam<SlowOutputCase>
{
};

TEST_P(VelmoraReceiveSlowOutput, ReportsTheDroppedBytes)
{
  testsupport::TemporaryFolder folder;
  const std::string pipePath = folder.Path() + "/out";
  const std::string statsPath = folder.Path() + "/stats.json";
  ASSERT_EQ(0, mkfifo(pipePath.c_str(), 0600));
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do(SendStream());
  server.Start();

  // The reader opens the pipe, takes nothing for a while, then everything to the end.
  uint64_t read = 0;
  std::thread reader([&pipePath, &read]() {
    const int fd = open(pipePath.c_str(), O_RDONLY);
    if (fd < 0)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    char buffer[65536];
    for (ssize_t got = 0; (got = ::read(fd, buffer, sizeof(buffer))) > 0;)
      read += static_cast<uint64_t>(got);
    close(fd);
  });
  std::vector<std::string> arguments = {"-q", "-t", "6", "-o", pipePath, "--stats", statsPath, "--log-dir", folder.Path()};
  if (GetParam().strict)
    arguments.push_back("--strict");
  arguments.push_back(server.Url());
  const ToolResult result = RunTool(arguments);
  reader.join();

  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  const std::string stats = testsupport::ReadFileText(statsPath);
  const uint64_t dropped = std::stoull(testsupport::JsonField(stats, "dropped_bytes"));
  const uint64_t bytes = std::stoull(testsupport::JsonField(stats, "bytes"));
  EXPECT_GT(dropped, 0u) << stats;
  EXPECT_EQ(0u, dropped % RTSP_TRACK_BUFFER_TS_PACKET);
  EXPECT_EQ(bytes, read);
  EXPECT_LE(bytes + dropped, kStreamBytes);
  EXPECT_NE(std::string::npos, result.err.find(std::to_string(dropped) + " bytes dropped: the output did not take the stream in time"))
      << result.err;
}

const SlowOutputCase kSlowOutputCases[] = {
    {"without_strict_ends_with_0", false, 0},
    {"strict_ends_with_5", true, 5},
};

INSTANTIATE_TEST_SUITE_P(, VelmoraReceiveSlowOutput, ::testing::ValuesIn(kSlowOutputCases),
                         [](const auto &info) { return std::string(info.param.name); });
} // namespace
