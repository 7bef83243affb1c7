// The transport-stream checker the end-to-end tests judge received bytes with.

#include "support/TestSupport.h"
#include "support/TransportStreamCheck.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace
{
using testsupport::CheckTransportStream;

enum Adaptation
{
  kPayloadOnly = 0x1,
  kAdaptationOnly = 0x2,
  kAdaptationAndPayload = 0x3,
};

struct PacketFields
{
  unsigned pid;
  unsigned counter;
  Adaptation adaptation = kPayloadOnly;
  bool discontinuity = false;
};

void AppendPacket(std::vector<uint8_t> &stream, const PacketFields &fields)
{
  std::vector<uint8_t> packet(188, 0xFF);
  packet[0] = 0x47;
  packet[1] = static_cast<uint8_t>((fields.pid >> 8) & 0x1F);
  packet[2] = static_cast<uint8_t>(fields.pid & 0xFF);
  packet[3] = static_cast<uint8_t>((fields.adaptation << 4) | (fields.counter & 0x0F));
  if (fields.adaptation & kAdaptationOnly)
  {
    packet[4] = 1;
    packet[5] = fields.discontinuity ? 0x80 : 0x00;
  }
  stream.insert(stream.end(), packet.begin(), packet.end());
}

std::vector<uint8_t> Stream(const std::vector<PacketFields> &packets)
{
  std::vector<uint8_t> stream;
  for (const PacketFields &packet : packets)
    AppendPacket(stream, packet);
  return stream;
}

struct StreamCase
{
  const char *name;
  std::vector<PacketFields> packets;
  const char *problem; // empty: clean
  unsigned continuityErrors;
};

// Failing rows show their name.
void PrintTo(const StreamCase &row, std::ostream *out)
{
  *out << row.name;
}

const StreamCase kStreamCases[] = {
  {"counters_step_and_wrap", {{0x100, 14}, {0x100, 15}, {0x100, 0}, {0x101, 7}, {0x100, 1}, {0x101, 8}}, "", 0},
  {"gap_on_one_pid", {{0x100, 3}, {0x101, 0}, {0x100, 5}, {0x101, 1}}, "PID 0x0100: continuity counter 5 after 3 at packet 2", 1},
  {"adaptation_only_does_not_advance", {{0x100, 3}, {0x100, 3, kAdaptationOnly}, {0x100, 4, kAdaptationAndPayload}}, "", 0},
  {"null_pid_is_not_checked", {{0x1FFF, 0}, {0x1FFF, 9}, {0x1FFF, 2}}, "", 0},
  {"discontinuity_indicator_allows_a_jump", {{0x100, 3}, {0x100, 9, kAdaptationAndPayload, true}, {0x100, 10}}, "", 0},
  {"one_repeat_is_allowed", {{0x100, 3}, {0x100, 3}, {0x100, 4}}, "", 0},
  {"two_repeats_are_not", {{0x100, 3}, {0x100, 3}, {0x100, 3}}, "PID 0x0100: continuity counter 3 after 3 at packet 2", 1},
};

class TransportStreamCheck : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(TransportStreamCheck, JudgesCounters)
{
  const std::vector<uint8_t> stream = Stream(GetParam().packets);
  const auto report = CheckTransportStream(stream.data(), stream.size());
  EXPECT_EQ(report.firstProblem, GetParam().problem);
  EXPECT_EQ(report.continuityErrors, GetParam().continuityErrors);
  EXPECT_EQ(report.packets, GetParam().packets.size());
}

INSTANTIATE_TEST_SUITE_P(, TransportStreamCheck, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TransportStreamCheckFraming, NamesALostSyncByteAndTrailingBytes)
{
  std::vector<uint8_t> stream = Stream({{0x100, 0}, {0x100, 1}, {0x100, 2}});
  stream[188 * 2] = 0x48;
  EXPECT_EQ(CheckTransportStream(stream.data(), stream.size()).firstProblem,
            "packet 2 at offset 376 starts with 0x48, not 0x47");

  std::vector<uint8_t> cut = Stream({{0x100, 0}, {0x100, 1}});
  cut.resize(cut.size() - 10);
  EXPECT_EQ(CheckTransportStream(cut.data(), cut.size()).firstProblem, "178 trailing bytes after 1 whole packets");
}

// Real bytes: the RTP payloads of interleaved frames captured from GStreamer's RTSP server form a
// clean stream.
TEST(TransportStreamCheckFraming, CapturedGStreamerStreamIsClean)
{
  const std::vector<uint8_t> frames = testsupport::ReadFixture("gst-tcp-frames.bin");
  std::vector<uint8_t> payload;
  size_t offset = 0;
  while (offset + 4 <= frames.size() && frames[offset] == '$')
  {
    const size_t length = (frames[offset + 2] << 8) | frames[offset + 3];
    const uint8_t *packet = frames.data() + offset + 4;
    ASSERT_LE(offset + 4 + length, frames.size());
    // Channel 0 carries RTP: a 12-byte header plus 4 bytes per contributing source.
    if (frames[offset + 1] == 0 && length >= 12)
    {
      const size_t header = 12 + 4 * (packet[0] & 0x0F);
      payload.insert(payload.end(), packet + header, packet + length);
    }
    offset += 4 + length;
  }
  ASSERT_GT(payload.size(), 188u * 100);
  const auto report = CheckTransportStream(payload.data(), payload.size());
  EXPECT_TRUE(report.Clean()) << report.firstProblem;
  EXPECT_GT(report.packetsPerPid.size(), 2u); // PAT, PMT, video at least
}
} // namespace
