// Junk on the RTSP connection costs only itself: runs of bytes between the frames of a playing
// interleaved session, each built to mislead the resynchronisation ("$" headers that announce long
// frames, response heads that announce bodies that never come), must not cost one payload byte.
// Junk that starts right after a frame, with a "$", is met in step with the stream, where a "$"
// is taken as a frame unless it is plainly junk. Junk inside a frame costs that frame, no other.

#include "SessionTestSupport.h"

#include <algorithm>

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

// After a byte of noise, so met while resynchronising: "$" on channel 0 with an RTP version
// octet and another source than the stream's, announcing 60000 bytes, more than is sent after it.
// Waiting for them to tell whether it is a frame would hold the stream behind it back.
std::vector<uint8_t> LongFrameOnTheOwnChannel()
{
  return {'#', '$', 0, 0xEA, 0x60, 0x80, 0x21, 0, 1, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
}

// Right after a frame: "$" on channel 7 (not negotiated) announcing a whole 64 KiB frame, and a
// "$" with a nonsense channel every 7 bytes.
std::vector<uint8_t> DollarInStepOnAnotherChannel()
{
  return {'$', 7, 0xFF, 0xFF, 0x80, 0x21, 1, '$', 200, 0x10, 0x00, 0x80, 2, 3, '$', 5, 0xFF, 0x00};
}

// Right after a frame: "$" on the negotiated channel 0 with an RTP version octet and another
// source than the stream's, announcing 1000 bytes that would swallow the frames behind it.
std::vector<uint8_t> DollarInStepOnTheOwnChannel()
{
  return {'$', 0, 0x03, 0xE8, 0x80, 0x21, 0, 1, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xEE};
}

// Right after a frame: "$" on channel 0 whose packet has no RTP version octet, announcing 2000
// bytes.
std::vector<uint8_t> DollarInStepWithABrokenPacket()
{
  return {'$', 0, 0x07, 0xD0, 0x40, 0x21, 0, 1, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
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
    {"long_frame_on_the_own_channel", LongFrameOnTheOwnChannel},
    {"dollar_in_step_on_another_channel", DollarInStepOnAnotherChannel},
    {"dollar_in_step_on_the_own_channel", DollarInStepOnTheOwnChannel},
    {"dollar_in_step_with_a_broken_packet", DollarInStepWithABrokenPacket},
    {"stray_head_without_its_body", StrayHeadWithoutBody},
    {"stray_head_with_part_of_its_body", StrayHeadWithPartOfItsBody},
    {"text_noise", TextNoise},
};

INSTANTIATE_TEST_SUITE_P(, RtspJunk, ::testing::ValuesIn(kJunkCases), [](const auto &info) { return std::string(info.param.name); });

// The same junk in the middle of every 10th frame, the last ones too: the frame it sits in is
// lost (its first part may arrive with junk after it), every other frame arrives whole and in
// order, and the frames after the last junk are not held back.
class RtspJunkInsideAFrame : public ::testing::TestWithParam<JunkCase>
{
};

TEST_P(RtspJunkInsideAFrame, CostsOnlyThatFrame)
{
  constexpr uint32_t kSeed = 4048;
  constexpr size_t kHitFrame = 5; // of every 10
  std::vector<size_t> sizes(kFrames);
  for (size_t i = 0; i < kFrames; i++)
    sizes[i] = 188 * (1 + i % 7);
  const PacketRun run = MakePacketRun(sizes, kSeed);
  std::vector<uint8_t> stream;
  size_t junkBytes = 0;
  for (size_t i = 0; i < kFrames; i++)
  {
    std::vector<uint8_t> frame = ScriptedRtspServer::Frame(0, run.packets[i]);
    if (i % kFramesBetweenJunk == kHitFrame)
    {
      const std::vector<uint8_t> junk = GetParam().junk();
      frame.insert(frame.begin() + static_cast<long>(frame.size() / 2), junk.begin(), junk.end());
      junkBytes += junk.size();
    }
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.SendBytes(stream);
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  // Everything is sent at once: the last frame's payload ends what can arrive.
  const std::vector<uint8_t> last = ScriptedRtspServer::CountingBytes(sizes.back(), kSeed + static_cast<uint32_t>(kFrames - 1));
  std::vector<uint8_t> received;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<uint8_t> more = harness.TakeTrackBytes();
        received.insert(received.end(), more.begin(), more.end());
        return received.size() >= last.size() && std::equal(last.begin(), last.end(), received.end() - static_cast<long>(last.size()));
      },
      8000))
      << "the frames after the last junk were held back or lost";
  EXPECT_LE(received.size(), run.payload.size() + junkBytes);
  size_t at = 0;
  for (size_t i = 0; i < kFrames; i++)
  {
    if (i % kFramesBetweenJunk == kHitFrame)
      continue;
    const std::vector<uint8_t> payload = ScriptedRtspServer::CountingBytes(sizes[i], kSeed + static_cast<uint32_t>(i));
    const auto found = std::search(received.begin() + static_cast<long>(at), received.end(), payload.begin(), payload.end());
    ASSERT_TRUE(found != received.end()) << "frame " << i << " lost";
    at = static_cast<size_t>(found - received.begin()) + payload.size();
  }
  harness.DestroyEngine();
  EXPECT_FALSE(harness.LogContains(L"error while sending RTSP TEARDOWN"));
}

INSTANTIATE_TEST_SUITE_P(, RtspJunkInsideAFrame, ::testing::ValuesIn(kJunkCases),
                         [](const auto &info) { return std::string(info.param.name); });
