// velmora-receive against the scripted server when the stream really ends: a goodbye (RTCP BYE)
// for the only track, or the server closing the connection after some frames. The tool must write
// exactly what was sent, report the end of the stream, exit 0 and not open the stream again.

#include "support/GstRtspServer.h"
#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"
#include "support/TransportStreamCheck.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

using testsupport::JsonField;

// How the script ends the stream. Goodbye sends an RTCP BYE and leaves the connection open, so the
// tool can still send TEARDOWN; Close drops the connection right after the last frame.
enum class Ending
{
  Goodbye,
  Close,
};
} // namespace

struct EndingCase
{
  const char *name;
  Ending ending;
  // Counts RTP packets of 1316 payload bytes each, so 37 frames must give an output file of 48692
  // bytes.
  unsigned frames;
};

class VelmoraReceiveEnding : public ::testing::TestWithParam<EndingCase>
{
};

TEST_P(VelmoraReceiveEnding, WritesExactlyTheStreamAndExitsZero)
{
  const EndingCase &testCase = GetParam();
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> payload;
  for (unsigned i = 0; i < testCase.frames; i++)
  {
    // 1316 bytes are seven transport stream packets of 188. The second argument changes with every
    // frame, and the same bytes are appended to payload, which becomes the expected file.
    const std::vector<uint8_t> bytes = ScriptedRtspServer::CountingBytes(1316, i + 100);
    // The timestamp advances by 90 ticks a frame, 1 ms on the 90 kHz clock of payload type 33. The
    // goodbye below must name the same source, 0x11223344.
    packets.push_back(ScriptedRtspServer::RtpPacket(33, static_cast<uint16_t>(i), 90 * i, 0x11223344u, bytes));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
  }
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  // This step is queued behind the session's own steps, so the frames follow the PLAY answer. The
  // packets are captured by copy; testCase is a reference to the test parameter, which outlives
  // the server.
  server.Do([packets, &testCase](ScriptedConnection &connection) {
    for (const auto &packet : packets)
      if (!connection.SendFrame(0, packet))
        return false;
    // Channel 1 carries the RTCP of the track whose RTP goes out on channel 0.
    if (testCase.ending == Ending::Goodbye)
      return connection.SendFrame(1, ScriptedRtspServer::RtcpGoodbye({0x11223344u}));
    connection.Close();
    return true;
  });
  server.Start();
  testsupport::TemporaryFolder folder;
  const std::string output = folder.Path() + "/stream.ts";
  const std::string stats = folder.Path() + "/stats.json";

  const ToolResult result = RunTool({"--log-dir", folder.Path(), "-q", "-o", output, "--stats", stats, "--set",
                                     "RtspReceiveDataTimeout=3000", server.Url()},
                                    std::chrono::milliseconds(30000));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // Comparing inside EXPECT_TRUE keeps a failure to this one sentence instead of printing the
  // bytes of both vectors.
  EXPECT_TRUE(testsupport::ReadFileBytes(output) == payload) << "the output is not exactly the stream's payload";
  const std::string json = testsupport::ReadFileText(stats);
  // JsonField answers the raw JSON text, so booleans, numbers and null are all compared as
  // strings.
  EXPECT_EQ(JsonField(json, "end_of_stream"), "true") << json;
  EXPECT_EQ(JsonField(json, "bytes"), std::to_string(payload.size())) << json;
  EXPECT_EQ(JsonField(json, "final_length"), std::to_string(payload.size())) << json;
  EXPECT_EQ(JsonField(json, "attempts"), "1") << json;
  EXPECT_EQ(JsonField(json, "error"), "null") << json;
  server.Stop();
  // After a goodbye the connection is still there and the session is torn down.
  if (testCase.ending == Ending::Goodbye)
  {
    EXPECT_EQ(server.Methods().back(), "TEARDOWN");
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
const EndingCase kEndingCases[] = {
    {"goodbye_on_the_only_track", Ending::Goodbye, 200},
    {"server_closes_after_frames", Ending::Close, 37},
    {"server_closes_after_one_frame", Ending::Close, 1},
};

INSTANTIATE_TEST_SUITE_P(, VelmoraReceiveEnding, ::testing::ValuesIn(kEndingCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A real server's finite stream (50 pictures): at its end GStreamer says goodbye for its source,
// and the stream is written once, not opened again after the receive time-out.
TEST(VelmoraReceiveFiniteStream, EndsOnceAgainstARealServer)
{
  std::string missing;
  if (!testsupport::GstRtspServer::Available(missing))
    GTEST_SKIP() << "GStreamer's RTSP server cannot run here: " << missing;
  testsupport::GstRtspServerOptions options;
  // 50 pictures at 25 a second make a stream of about two seconds, with a key picture at least
  // every 25.
  options.launch = "( videotestsrc is-live=true num-buffers=50 ! video/x-raw,width=320,height=240,framerate=25/1 "
                   "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=25 ! mpegtsmux "
                   "! rtpmp2tpay name=pay0 pt=33 )";
  testsupport::GstRtspServer server(options);
  ASSERT_TRUE(server.Started()) << server.Error();
  testsupport::TemporaryFolder folder;
  const std::string output = folder.Path() + "/stream.ts";
  const std::string stats = folder.Path() + "/stats.json";

  // Two attempts are allowed here, so the single attempt expected below shows that the tool chose
  // not to reopen the stream.
  const ToolResult result = RunTool({"--log-dir", folder.Path(), "-q", "-o", output, "--stats", stats, "--set", "RtspReceiveDataTimeout=4000",
                                     "--set", "RtspOpenConnectionMaximumAttempts=2", server.Url()},
                                    std::chrono::milliseconds(60000));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string json = testsupport::ReadFileText(stats);
  EXPECT_EQ(JsonField(json, "end_of_stream"), "true") << json;
  EXPECT_EQ(JsonField(json, "attempts"), "1") << json;
  const std::vector<uint8_t> stream = testsupport::ReadFileBytes(output);
  EXPECT_EQ(JsonField(json, "final_length"), std::to_string(stream.size())) << json;
  // At least one 188-byte packet for each picture, 9400 bytes in all. The assertion also keeps an
  // empty buffer from reaching the check below.
  ASSERT_GE(stream.size(), 188u * 50u);
  // The length is rounded down to whole packets: 9500 bytes would be checked as 9400.
  const testsupport::TransportStreamReport report = testsupport::CheckTransportStream(stream.data(), (stream.size() / 188) * 188);
  EXPECT_TRUE(report.Clean()) << report.firstProblem;
  // Counts the PLAY requests the server itself saw, independent of the attempts the tool reports.
  // rfind at position 0 matches only at the start of the line.
  size_t plays = 0;
  for (const std::string &line : server.Events())
    plays += (line.rfind("REQUEST PLAY", 0) == 0) ? 1 : 0;
  EXPECT_EQ(plays, 1u);
}
