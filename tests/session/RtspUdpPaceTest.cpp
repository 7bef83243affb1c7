// When the worker reads the UDP sockets again: a steady stream is read after a pause that follows
// its rate (long for a slow stream, 1 ms for a fast one), a paced pass never gathers much more
// than the paced bytes, and a stream whose rate is not known yet or that speeds up is read soon.

#include "session/RtspUdpPace.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
struct SteadyRun
{
  DWORD lastPause = 0;
  unsigned largestPacedPass = 0; // bytes, of the passes after the first second
};

// A worker reading a constant-rate stream for two seconds: each pass takes what arrived since the
// one before; after a pause of 0 the next datagram wakes it.
SteadyRun RunSteadyStream(unsigned datagramsPerSecond, unsigned datagramSize)
{
  CRtspUdpPace pace;
  SteadyRun run;
  const double interval = 1000.0 / datagramsPerSecond;
  double nextArrival = 0;
  double now = 0;
  while (now < 2000)
  {
    unsigned taken = 0;
    for (; nextArrival <= now; nextArrival += interval)
      taken++;
    run.lastPause = pace.Next(taken, taken * datagramSize, static_cast<DWORD>(now));
    if (now >= 1000 && run.lastPause > 1)
      run.largestPacedPass = std::max(run.largestPacedPass, taken * datagramSize);
    now = (run.lastPause == 0) ? nextArrival : now + run.lastPause;
  }
  return run;
}
} // namespace

TEST(RtspUdpPace, ASteadyStreamIsReadAfterAPauseThatFollowsItsRate)
{
  struct Case
  {
    const char *name;
    unsigned datagramsPerSecond;
    unsigned datagramSize;
    DWORD shortest; // the steady pause, within the rounding of a window's datagrams
    DWORD longest;
  };
  const Case cases[] = {
      {"1 Mbit/s", 95, 1316, RTSP_UDP_PACE_MS, RTSP_UDP_PACE_MS},
      {"8 Mbit/s", 760, 1316, RTSP_UDP_PACE_MS, RTSP_UDP_PACE_MS},
      // 2 MB/s: the paced bytes arrive in 33 ms.
      {"16 Mbit/s", 1520, 1316, 29, 36},
      // Few datagrams, but large ones: the bytes shorten the pause (16 ms).
      {"32 Mbit/s in 8000-byte datagrams", 500, 8000, 13, 19},
      {"400 Mbit/s", 38000, 1316, 1, 1},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    const SteadyRun run = RunSteadyStream(c.datagramsPerSecond, c.datagramSize);
    EXPECT_GE(run.lastPause, c.shortest);
    EXPECT_LE(run.lastPause, c.longest);
    // What a paced pass finds stays near the paced bytes (one datagram of rounding).
    EXPECT_LE(run.largestPacedPass, RTSP_UDP_PACED_BYTES + 2 * c.datagramSize);
  }
}

TEST(RtspUdpPace, ReadsSoonWhileTheRateIsNotKnownOrGoesUp)
{
  CRtspUdpPace pace;
  // Nothing taken: the next datagram ends the wait.
  EXPECT_EQ(0u, pace.Next(0, 0, 0));
  // The first window has not ended: a few datagrams are waited for one by one, a burst is
  // gathered for 1 ms.
  EXPECT_EQ(0u, pace.Next(3, 3 * 1316, 10));
  EXPECT_EQ(1u, pace.Next(RTSP_UDP_BURST_DATAGRAMS, RTSP_UDP_BURST_DATAGRAMS * 1316, 20));
  EXPECT_FALSE(pace.IsRateKnown());
  // A whole window of a slow stream: paced.
  EXPECT_EQ(RTSP_UDP_PACE_MS, pace.Next(4, 4 * 1316, 110));
  EXPECT_TRUE(pace.IsRateKnown());
  // A pass that found more than a paced one may: the rate went up, the next pause is short.
  EXPECT_EQ(1u, pace.Next(60, RTSP_UDP_PACED_BYTES + 1, 150));
  // Passes without datagrams do not count; after a quiet gap of two windows the rate is not
  // known again.
  EXPECT_EQ(0u, pace.Next(0, 0, 200));
  EXPECT_EQ(0u, pace.Next(2, 2 * 1316, 420));
  EXPECT_FALSE(pace.IsRateKnown());
}

TEST(RtspUdpPace, AFastWindowIsReadEveryMillisecondWhateverThePassTook)
{
  CRtspUdpPace pace;
  constexpr unsigned kFastWindow = RTSP_UDP_FAST_RATE * RTSP_UDP_RATE_WINDOW_MS / 1000;
  EXPECT_EQ(1u, pace.Next(kFastWindow, kFastWindow * 188, 0));
  // The window ends: the next passes see the fast rate, also when one took a single datagram.
  EXPECT_EQ(1u, pace.Next(1, 188, RTSP_UDP_RATE_WINDOW_MS));
  EXPECT_EQ(1u, pace.Next(1, 188, RTSP_UDP_RATE_WINDOW_MS + 1));
}
