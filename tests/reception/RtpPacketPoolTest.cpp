// The spare packets of the reception: a spare is handed out only for exactly its class, the last
// one put back first, and the pool keeps no more than its bound.

#include "ReceptionTestSupport.h"

#include "reception/RtpPacketPool.h"
#include "rtp/Mpeg2TransportStreamRtpPacket.h"

#include <gtest/gtest.h>

#include <typeinfo>

using receptiontest::MakePacket;

TEST(RtpPacketPool, HandsOutOnlyExactlyTheClassAskedForLastInFirst)
{
  CRtpPacketPool pool;
  EXPECT_EQ(pool.TakeLike(typeid(CRtpPacket)), nullptr);
  pool.Put(nullptr);
  EXPECT_EQ(pool.Count(), 0u);

  CRtpPacket *first = MakePacket(1);
  CRtpPacket *second = MakePacket(2);
  pool.Put(first);
  pool.Put(second);
  // A derived class is not the class asked for: the frame parser wants spares of one class.
  EXPECT_EQ(pool.TakeLike(typeid(CMpeg2TransportStreamRtpPacket)), nullptr);
  CRtpPacket *taken = pool.TakeLike(typeid(CRtpPacket));
  EXPECT_EQ(taken, second);
  delete taken;
  taken = pool.TakeLike(typeid(CRtpPacket));
  EXPECT_EQ(taken, first);
  delete taken;
  EXPECT_EQ(pool.Count(), 0u);
}

TEST(RtpPacketPool, KeepsNoMoreThanItsBound)
{
  CRtpPacketPool pool;
  for (unsigned i = 0; i < RTP_PACKET_POOL_MAXIMUM + 10; i++)
    pool.Put(MakePacket(i));
  EXPECT_EQ(pool.Count(), RTP_PACKET_POOL_MAXIMUM);
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0u);
}
