#include "common/MediaPacket.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
TEST(MediaPacket, NewPacketIsEmptyAtPositionZero)
{
  const CMediaPacket packet;
  EXPECT_EQ(0, packet.GetStartPosition());
  EXPECT_EQ(0, packet.GetEndPosition());
  EXPECT_EQ(-1, packet.hostValue);
  ASSERT_NE(nullptr, packet.GetBuffer());
  EXPECT_EQ(nullptr, packet.GetBuffer()->block);
  EXPECT_EQ(0u, packet.GetBuffer()->OccupiedSize());
}

// The host destroys packets it was handed through the virtual destructor, with their bytes.
TEST(MediaPacket, CollectionDestroysPacketsWithTheirBytes)
{
  auto packets = std::make_unique<CMediaPacketCollection>();
  for (int i = 0; i < 3; i++)
  {
    auto packet = std::make_unique<CMediaPacket>();
    ASSERT_EQ(5u, packet->GetBuffer()->AppendGrowing("bytes", 5, 1024));
    packet->SetStartPosition(i * 5);
    packet->SetEndPosition(i * 5 + 4);
    ASSERT_TRUE(packets->Add(packet.get()));
    packet.release();
  }
  EXPECT_EQ(10, packets->ItemAt(2)->GetStartPosition());
  EXPECT_EQ(14, packets->ItemAt(2)->GetEndPosition());
  EXPECT_EQ(nullptr, packets->CloneItem(packets->ItemAt(0)));
  packets.reset(); // the sanitizer build reports anything left behind
}
} // namespace
