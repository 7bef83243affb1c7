// Junk on the RTSP connection costs only itself: runs of bytes between the frames of a playing
// interleaved session, each built to mislead the resynchronisation ("$" headers that announce long
// frames, response heads that announce bodies that never come), must not cost one payload byte.

#include "SessionTestSupport.h"

using namespace sessiontest;
using testsupport::ScriptedRtspServer;

namespace
{
constexpr size_t kFrames = 120;
constexpr size_t kFramesBetweenJunk = 10;

std::vector<uint8_t> Bytes(const std::string &text)
{
  return std::vector<uint8_t>(text.begin(), text.end());
}

// 18 bytes with a "$" on channel 7 (not negotiated) announcing a whole 64 KiB frame.
std::vector<uint8_t> DollarOnOtherChannel()
{
  return {'x', 'y', '$', 7, 0xFF, 0xFF, 0x80, 0x21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}

// A "$" on the negotiated channel 0 with an RTP version octet, announcing 1000 bytes: what
// follows those bytes is no frame start, so it is junk too.
std::vector<uint8_t> DollarOnOwnChannel()
{
  return {'#', '$', 0, 0x03, 0xE8, 0x80, 0x21, 0, 1, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
}

std::vector<uint8_t> StrayHeadWithoutBody()
{
  return Bytes("RTSP/1.0 200 OK\r\nCSeq: 99\r\nContent-Length: 1048576\r\n\r\n");
}

std::vector<uint8_t> StrayHeadWithPartOfItsBody()
{
  return Bytes("RTSP/1.0 200 OK\r\nCSeq: 98\r\nContent-Type: text/parameters\r\nContent-Length: 5000\r\n\r\nposition: 0\r\nscale: 1\r\n");
}

std::vector<uint8_t> TextNoise()
{
  return Bytes("garbage with RTSP/1.0 inside and a $ sign\r\n");
}
} // namespace

struct JunkCase
{
  const char *name;
  std::vector<uint8_t> (*junk)();
};

class RtspJunk : public ::testing::TestWithParam<JunkCase>
{
};

TEST_P(RtspJunk, CostsNoPayload)
{
  std::vector<size_t> sizes(kFrames);
  for (size_t i = 0; i < kFrames; i++)
    sizes[i] = 188 * (1 + i % 7);
  const PacketRun run = MakePacketRun(sizes, 2024);
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < kFrames; i++)
  {
    const std::vector<uint8_t> frame = ScriptedRtspServer::Frame(0, run.packets[i]);
    stream.insert(stream.end(), frame.begin(), frame.end());
    if (i % kFramesBetweenJunk == kFramesBetweenJunk - 1)
    {
      const std::vector<uint8_t> junk = GetParam().junk();
      stream.insert(stream.end(), junk.begin(), junk.end());
    }
  }
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.SendBytes(stream);
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  // The stream is sent at once and then nothing more: media held back behind junk never arrives.
  const std::vector<uint8_t> received = harness.CollectTrackBytes(run.payload.size(), 8000);
  EXPECT_EQ(received.size(), run.payload.size());
  EXPECT_TRUE(received == run.payload) << "payload lost, doubled or reordered";
  EXPECT_TRUE(harness.LogContains(L"dropped"));
  // Junk at the end of what was sent holds no answer back: the TEARDOWN gets its own.
  harness.DestroyEngine();
  EXPECT_FALSE(harness.LogContains(L"error while sending RTSP TEARDOWN"));
}

const JunkCase kJunkCases[] = {
    {"dollar_on_another_channel", DollarOnOtherChannel},
    {"dollar_on_the_own_channel", DollarOnOwnChannel},
    {"stray_head_without_its_body", StrayHeadWithoutBody},
    {"stray_head_with_part_of_its_body", StrayHeadWithPartOfItsBody},
    {"text_noise", TextNoise},
};

INSTANTIATE_TEST_SUITE_P(, RtspJunk, ::testing::ValuesIn(kJunkCases), [](const auto &info) { return std::string(info.param.name); });
