// The bound of a track's payload buffer: it never holds more than the bound, drops the oldest
// bytes first (whole transport stream packets when the payloads are made of them), counts what it
// dropped, and keeps the newest bytes intact.

#include "session/TrackPayloadBound.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Transport stream packets whose bytes after the sync byte tell their position in the stream.
std::vector<unsigned char> TsPayload(unsigned packets, unsigned &position)
{
  std::vector<unsigned char> bytes;
  for (unsigned p = 0; p < packets; p++)
    for (unsigned i = 0; i < RTSP_TRACK_BUFFER_TS_PACKET; i++, position++)
      bytes.push_back(i == 0 ? RTSP_TRACK_BUFFER_TS_SYNC : static_cast<unsigned char>((position * 7 + 3) & 0x7F));
  return bytes;
}

unsigned char ExpectedTsByte(unsigned position)
{
  return (position % RTSP_TRACK_BUFFER_TS_PACKET == 0) ? RTSP_TRACK_BUFFER_TS_SYNC : static_cast<unsigned char>((position * 7 + 3) & 0x7F);
}
} // namespace

TEST(TrackPayloadBound, DropsWholeTransportStreamPacketsFromTheFront)
{
  constexpr unsigned kBound = 100 * RTSP_TRACK_BUFFER_TS_PACKET;
  CTrackPayloadBound bound;
  bound.SetBound(kBound);
  CLinearBuffer buffer;
  unsigned position = 0;
  for (int i = 0; i < 500; i++)
  {
    const std::vector<unsigned char> payload = TsPayload(7, position);
    ASSERT_TRUE(bound.Append(buffer, payload.data(), static_cast<unsigned>(payload.size())));
    ASSERT_LE(buffer.OccupiedSize(), kBound);
    ASSERT_LE(buffer.GetSize(), kBound);
  }
  const uint64_t dropped = bound.TakeDropped();
  EXPECT_EQ(dropped, bound.GetDroppedTotal());
  EXPECT_EQ(0u, dropped % RTSP_TRACK_BUFFER_TS_PACKET);
  EXPECT_EQ(static_cast<uint64_t>(position), dropped + buffer.OccupiedSize());
  // What is left is the newest part of the stream, byte for byte.
  for (unsigned i = 0; i < buffer.OccupiedSize(); i++)
    ASSERT_EQ(ExpectedTsByte(static_cast<unsigned>(dropped) + i), buffer.GetReadPosition()[i]) << i;
  EXPECT_EQ(0u, bound.TakeDropped());
  // Dropping is rare: a quarter of the buffer goes at once.
  EXPECT_GE(dropped, static_cast<uint64_t>(kBound / 4));
}

TEST(TrackPayloadBound, OtherPayloadsDropBytesAndBelowTheBoundNothing)
{
  CTrackPayloadBound bound;
  bound.SetBound(1000);
  CLinearBuffer buffer;
  const unsigned char payload[300] = {1, 2, 3};
  for (int i = 0; i < 3; i++)
    ASSERT_TRUE(bound.Append(buffer, payload, sizeof(payload)));
  EXPECT_EQ(0u, bound.GetDroppedTotal());
  EXPECT_EQ(900u, buffer.OccupiedSize());
  ASSERT_TRUE(bound.Append(buffer, payload, sizeof(payload)));
  // 200 over the bound, but a quarter of the 900 held goes.
  EXPECT_EQ(225u, bound.GetDroppedTotal());
  EXPECT_EQ(975u, buffer.OccupiedSize());
  EXPECT_TRUE(bound.Append(buffer, payload, 0));
  EXPECT_EQ(RTSP_TRACK_BUFFER_MAXIMUM, CTrackPayloadBound().GetBound());
}
