#pragma once

// When a participant sends its next RTCP report: the share of the RTCP bandwidth its group
// (senders or receivers) has, divided among the group's members, at least the 5 s minimum
// (half of it before the first report), spread by a random factor of 0.5 to 1.5 so that
// participants do not report in step, and divided by e - 3/2 to make up for the spread's
// bias towards short intervals.

// Minimum interval in milliseconds.
constexpr unsigned RTCP_MINIMUM_INTERVAL = 5000;

class CRtcpIntervalInput
{
public:
  CRtcpIntervalInput();

  // Participants of the session (this one included) and how many of them send.
  unsigned members;
  unsigned senders;
  // Octets per second for all RTCP of the session (5 % of the session bandwidth); 0 when
  // unknown, which leaves the minimum.
  double rtcpBandwidth;
  // Whether this participant sent data since the report before last.
  bool weSent;
  // The running average size of the RTCP compounds sent and received, in octets.
  double averagePacketSize;
  // Before the first report: half the minimum.
  bool initial;
};

// The interval in milliseconds; randomUnit in [0, 1) chooses the factor 0.5 + randomUnit.
unsigned GetRtcpIntervalMilliseconds(const CRtcpIntervalInput &input, double randomUnit);

// The RTCP bandwidth (octets per second) of a session of that many bits per second.
double GetRtcpBandwidth(double sessionBitsPerSecond);
