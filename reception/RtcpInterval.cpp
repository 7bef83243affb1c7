#include "reception/RtcpInterval.h"

namespace
{
// Senders get a quarter of the bandwidth when they are at most a quarter of the members.
constexpr double kSenderShare = 0.25;
constexpr double kReceiverShare = 0.75;
// e - 3/2: the mean of the spread intervals is shorter than the computed one by this factor.
constexpr double kCompensation = 2.71828182845904523536 - 1.5;
constexpr double kRtcpShareOfSession = 0.05;
} // namespace

CRtcpIntervalInput::CRtcpIntervalInput()
  : members(2), senders(1), rtcpBandwidth(0), weSent(false), averagePacketSize(100), initial(false)
{
}

unsigned GetRtcpIntervalMilliseconds(const CRtcpIntervalInput &input, double randomUnit)
{
  const double minimum = (input.initial ? RTCP_MINIMUM_INTERVAL / 2.0 : RTCP_MINIMUM_INTERVAL) / 1000.0;
  double bandwidth = input.rtcpBandwidth;
  double members = (input.members == 0) ? 1 : input.members;
  if (input.senders > 0 && input.senders <= members * kSenderShare)
  {
    if (input.weSent)
    {
      bandwidth *= kSenderShare;
      members = input.senders;
    }
    else
    {
      bandwidth *= kReceiverShare;
      members -= input.senders;
    }
  }
  double seconds = (bandwidth > 0) ? input.averagePacketSize * members / bandwidth : minimum;
  if (seconds < minimum)
    seconds = minimum;
  if (randomUnit < 0)
    randomUnit = 0;
  if (randomUnit >= 1)
    randomUnit = 1;
  seconds = seconds * (randomUnit + 0.5) / kCompensation;
  return static_cast<unsigned>(seconds * 1000 + 0.5);
}

double GetRtcpBandwidth(double sessionBitsPerSecond)
{
  return (sessionBitsPerSecond > 0) ? sessionBitsPerSecond * kRtcpShareOfSession / 8 : 0;
}
