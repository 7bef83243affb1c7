// The reception of a session's RTP packets, end to end against the scripted server: reordered,
// repeated, missing, late and foreign packets over UDP and interleaved TCP; what reaches the track
// buffer is the in-order payload of the session's own packets, and each fault is counted exactly.
// And the RTCP receiver reports the client sends, checked field by field against a report worked
// out by hand, and the goodbye before TEARDOWN.

#include "SessionTestSupport.h"

#include <cstring>

using namespace sessiontest;
using testsupport::ScriptedConnection;
using testsupport::ScriptedFrame;
using testsupport::ScriptedRtspServer;

namespace
{
constexpr uint32_t kSource = 0x11223344u;

// The client ports of the SETUP the server received.
void ClientPortsOf(const ScriptedRtspServer &server, unsigned &dataPort, unsigned &controlPort)
{
  for (const testsupport::ScriptedRequest &request : server.Requests())
    if (request.method == "SETUP")
      request.ClientPorts(dataPort, controlPort);
}

// Sends packets as the session's transport carries them: datagrams to the client's ports, or
// interleaved frames on channel 0 (1 for RTCP); `channel` other than 0 or 1 sends an interleaved
// frame on that channel.
struct Sender
{
  ScriptedConnection &connection;
  bool udp;
  size_t dataSocket;
  unsigned dataPort;
  unsigned controlPort;

  bool Data(const std::vector<uint8_t> &packet) { return this->udp ? this->connection.SendUdp(this->dataSocket, this->dataPort, packet) : this->connection.SendFrame(0, packet); }
  bool Control(const std::vector<uint8_t> &packet)
  {
    return this->udp ? this->connection.SendUdp(this->dataSocket + 1, this->controlPort, packet) : this->connection.SendFrame(1, packet);
  }
};

std::vector<uint8_t> Rtp(uint8_t payloadType, uint16_t sequence, uint32_t ssrc, size_t size)
{
  return ScriptedRtspServer::RtpPacket(payloadType, sequence, 3000u * sequence, ssrc, ScriptedRtspServer::CountingBytes(size, sequence));
}

// A sender report of the source with that NTP timestamp (no report blocks).
std::vector<uint8_t> SenderReport(uint32_t ssrc, uint64_t ntp)
{
  std::vector<uint8_t> packet = {0x80, 200, 0, 6};
  auto put32 = [&packet](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
      packet.push_back(static_cast<uint8_t>(value >> shift));
  };
  put32(ssrc);
  put32(static_cast<uint32_t>(ntp >> 32));
  put32(static_cast<uint32_t>(ntp));
  put32(0);
  put32(0);
  put32(0);
  return packet;
}

uint32_t Read32(const std::vector<uint8_t> &octets, size_t at)
{
  return (uint32_t(octets[at]) << 24) | (uint32_t(octets[at + 1]) << 16) | (uint32_t(octets[at + 2]) << 8) | octets[at + 3];
}

// The packets of an RTCP compound: type, count field, octets of each (header included).
struct RtcpPart
{
  unsigned type = 0;
  unsigned count = 0;
  std::vector<uint8_t> octets;
};

std::vector<RtcpPart> SplitCompound(const std::vector<uint8_t> &compound)
{
  std::vector<RtcpPart> parts;
  size_t at = 0;
  while (at + 4 <= compound.size())
  {
    const size_t length = 4 * ((size_t(compound[at + 2]) << 8 | compound[at + 3]) + 1);
    if ((compound[at] >> 6) != 2 || at + length > compound.size())
      return {};
    RtcpPart part;
    part.type = compound[at + 1];
    part.count = compound[at] & 0x1F;
    part.octets.assign(compound.begin() + static_cast<std::ptrdiff_t>(at), compound.begin() + static_cast<std::ptrdiff_t>(at + length));
    parts.push_back(part);
    at += length;
  }
  return (at == compound.size()) ? parts : std::vector<RtcpPart>();
}

// ----- faults -----

struct FaultCase
{
  const char *name;
  bool udp;
  unsigned reorderDelay;
  // The sequence numbers whose payloads must arrive, in this order.
  std::vector<uint16_t> delivered;
  const wchar_t *summary;
};

std::vector<uint16_t> Except(std::initializer_list<uint16_t> missing)
{
  std::vector<uint16_t> numbers;
  for (uint16_t sequence = 1; sequence <= 20; sequence++)
    if (std::find(missing.begin(), missing.end(), sequence) == missing.end())
      numbers.push_back(sequence);
  return numbers;
}

class RtspReceptionFaults : public ::testing::TestWithParam<FaultCase>
{
};

// Sequence numbers 1 to 20 of the track's source, with: 6 before 5 (reordered within the delay),
// 8 twice, a packet of payload type 96 and one of another source in between, 12 missing until
// the delay gave up on it (then late), 17 before 15 and 16; over interleaved TCP also RTP on the
// RTCP channel.
TEST_P(RtspReceptionFaults, DeliverTheOwnPacketsInOrderAndCountEachFault)
{
  const FaultCase &fault = GetParam();
  ScriptedRtspServer server;
  size_t dataSocket = 0;
  if (fault.udp)
    dataSocket = testsupport::ScriptUdpSession(server);
  else
    testsupport::ScriptInterleavedSession(server);
  const bool udp = fault.udp;
  server.Do([&server, udp, dataSocket](ScriptedConnection &connection) {
    Sender send{connection, udp, dataSocket, 0, 0};
    ClientPortsOf(server, send.dataPort, send.controlPort);
    const std::vector<uint16_t> order = {1, 2, 3, 4, 6, 5, 7, 8, 8, 9, 10, 11};
    bool sent = true;
    for (const uint16_t sequence : order)
      sent = sent && send.Data(Rtp(33, sequence, kSource, 1316));
    sent = sent && send.Data(Rtp(96, 9, kSource, 1316)) && send.Data(Rtp(33, 12, 0x99999999u, 1316));
    if (!udp)
      sent = sent && connection.SendFrame(1, Rtp(33, 12, kSource, 100));
    for (const uint16_t sequence : {13, 14, 17, 15, 16, 18, 19})
      sent = sent && send.Data(Rtp(33, sequence, kSource, 1316));
    // Longer than the reorder delay: 12 is given up, then it comes late.
    connection.Pause(400);
    sent = sent && send.Data(Rtp(33, 12, kSource, 1316)) && send.Data(Rtp(33, 20, kSource, 1316));
    return sent;
  });
  server.Start();
  EngineHarness harness;
  if (udp)
  {
    harness.Engine().SetUdpPreference(0);
    harness.Engine().SetSameConnectionTcpPreference(1);
  }
  harness.Engine().SetReorderDelay(fault.reorderDelay);

  ASSERT_TRUE(harness.Initialize(server.Url()));
  std::vector<uint8_t> expected;
  for (const uint16_t sequence : fault.delivered)
  {
    const std::vector<uint8_t> payload = ScriptedRtspServer::CountingBytes(1316, sequence);
    expected.insert(expected.end(), payload.begin(), payload.end());
  }
  EXPECT_TRUE(server.WaitScriptDone());
  EXPECT_EQ(harness.CollectTrackBytes(expected.size()), expected);
  // Nothing more comes, whatever is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(harness.TakeTrackBytes().empty());
  EXPECT_EQ(harness.LogCount(L"RTP packet dropped: a payload type the track's media description does not list"), 1u);
  EXPECT_EQ(harness.LogCount(L"RTP packet dropped: not the track's source"), 1u);
  EXPECT_EQ(harness.LogCount(L"RTP packet dropped: not on the track's data channel or port"), udp ? 0u : 1u);
  // The first fault is told at once, and not again within the interval.
  EXPECT_EQ(harness.LogCount(L"[Warning] Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): RTP reception of track 1: lost "), 1u);
  harness.DestroyEngine();
  EXPECT_TRUE(harness.LogContains(fault.summary)) << "expected: " << std::string(fault.summary, fault.summary + wcslen(fault.summary));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtspReceptionFaults,
    ::testing::Values(FaultCase{"udp", true, 100, Except({12}),
                                L"RTP reception of track 1: delivered 19, lost 1 (5.00 %), late 1, duplicate 1, reordered 3, foreign 2,"},
                      FaultCase{"interleaved", false, 100, Except({12}),
                                L"RTP reception of track 1: delivered 19, lost 1 (5.00 %), late 1, duplicate 1, reordered 3, foreign 3,"},
                      // Without waiting, a gap is given up at once: the packets that come after a
                      // later one are late.
                      FaultCase{"udp_without_reordering", true, 0, Except({5, 12, 15, 16}),
                                L"RTP reception of track 1: delivered 16, lost 4 (20.00 %), late 4, duplicate 1, reordered 0, foreign 2,"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

// ----- receiver reports -----

// Packets 1 to 10 but 4, a sender report of the source: the report block says so.
void SendReportedRun(Sender &send)
{
  for (uint16_t sequence = 1; sequence <= 10; sequence++)
    if (sequence != 4)
      send.Data(Rtp(33, sequence, kSource, 188));
  send.Control(SenderReport(kSource, 0x0001020304050607ull));
}

// RR from the client's source with one block for kSource: 1 of 10 lost (fraction 25/256),
// highest 10, the SR's middle bits as LSR and its age as DLSR; SDES with the CNAME.
void CheckReport(const std::vector<uint8_t> &compound, uint32_t &client, double maximumDelaySeconds, bool goodbye)
{
  const std::vector<RtcpPart> parts = SplitCompound(compound);
  ASSERT_EQ(parts.size(), goodbye ? 3u : 2u);
  const RtcpPart &report = parts[0];
  ASSERT_EQ(report.type, 201u);
  ASSERT_EQ(report.count, 1u);
  ASSERT_EQ(report.octets.size(), 8u + 24u);
  client = Read32(report.octets, 4);
  EXPECT_NE(client, kSource);
  EXPECT_EQ(Read32(report.octets, 8), kSource);
  const uint32_t lossWord = Read32(report.octets, 12);
  EXPECT_EQ(lossWord >> 24, goodbye ? 0u : 25u);  // the fraction is of the interval since the report before
  EXPECT_EQ(lossWord & 0xFFFFFF, 1u);
  EXPECT_EQ(Read32(report.octets, 16), 10u);
  EXPECT_LT(Read32(report.octets, 20), 90000u);  // jitter in 90 kHz units: below a second
  EXPECT_EQ(Read32(report.octets, 24), 0x02030405u);
  const double delay = Read32(report.octets, 28) / 65536.0;
  EXPECT_GE(delay, 0.0);
  EXPECT_LE(delay, maximumDelaySeconds);

  const RtcpPart &description = parts[1];
  ASSERT_EQ(description.type, 202u);
  ASSERT_EQ(description.count, 1u);
  EXPECT_EQ(Read32(description.octets, 4), client);
  ASSERT_GE(description.octets.size(), 10u);
  EXPECT_EQ(description.octets[8], 1u);  // CNAME
  const std::string name(description.octets.begin() + 10, description.octets.begin() + 10 + description.octets[9]);
  EXPECT_EQ(name, "velmora@127.0.0.1");
  if (!goodbye)
    return;
  const RtcpPart &bye = parts[2];
  EXPECT_EQ(bye.type, 203u);
  EXPECT_EQ(bye.count, 1u);
  EXPECT_EQ(Read32(bye.octets, 4), client);
}
} // namespace

TEST(RtspReceiverReports, OverUdpGoToTheServersRtcpPortAndEndWithAGoodbye)
{
  ScriptedRtspServer server;
  const size_t dataSocket = testsupport::ScriptUdpSession(server);
  server.Do([&server, dataSocket](ScriptedConnection &connection) {
    Sender send{connection, true, dataSocket, 0, 0};
    ClientPortsOf(server, send.dataPort, send.controlPort);
    SendReportedRun(send);
    return true;
  });
  server.Start();
  EngineHarness harness;
  harness.Engine().SetUdpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);
  ASSERT_TRUE(harness.Initialize(server.Url()));
  ASSERT_TRUE(server.WaitScriptDone());
  const auto reportSent = std::chrono::steady_clock::now();
  unsigned dataPort = 0;
  unsigned controlPort = 0;
  ClientPortsOf(server, dataPort, controlPort);

  // The first report comes within the first interval: at most 1.5 times half the 5 s minimum,
  // over e - 3/2.
  std::vector<uint8_t> datagram;
  unsigned fromPort = 0;
  ASSERT_TRUE(server.ReceiveUdp(dataSocket + 1, datagram, fromPort, 4000));
  EXPECT_EQ(fromPort, controlPort);
  uint32_t client = 0;
  const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - reportSent).count();
  CheckReport(datagram, client, age + 0.1, false);

  harness.DestroyEngine();
  std::vector<uint8_t> last;
  ASSERT_TRUE(server.ReceiveUdp(dataSocket + 1, last, fromPort, 1000));
  uint32_t sameClient = 0;
  CheckReport(last, sameClient, 60, true);
  EXPECT_EQ(sameClient, client);
  EXPECT_TRUE(harness.LogContains(L"receiver reports 2"));
}

TEST(RtspReceiverReports, InterleavedGoOnTheRtcpChannelAndTheGoodbyeBeforeTeardown)
{
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do([](ScriptedConnection &connection) {
    Sender send{connection, false, 0, 0, 0};
    SendReportedRun(send);
    return true;
  });
  server.Start();
  EngineHarness harness;
  ASSERT_TRUE(harness.Initialize(server.Url()));
  ASSERT_TRUE(server.WaitScriptDone());
  ASSERT_TRUE(WaitUntil([&server] { return !server.ClientFrames().empty(); }, 4000));
  std::vector<ScriptedFrame> frames = server.ClientFrames();
  EXPECT_EQ(frames[0].channel, 1u);
  uint32_t client = 0;
  CheckReport(frames[0].packet, client, 4, false);

  harness.DestroyEngine();
  frames = server.ClientFrames();
  ASSERT_EQ(frames.size(), 2u);
  uint32_t sameClient = 0;
  CheckReport(frames[1].packet, sameClient, 60, true);
  EXPECT_EQ(sameClient, client);
  const std::vector<testsupport::ScriptedRequest> requests = server.Requests();
  ASSERT_EQ(requests.back().method, "TEARDOWN");
  EXPECT_LE(frames[1].received, requests.back().received);
}

TEST(RtspReceiverReports, TurnedOffNothingIsSent)
{
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do([](ScriptedConnection &connection) {
    Sender send{connection, false, 0, 0, 0};
    SendReportedRun(send);
    // Longer than the longest first interval.
    return connection.Pause(3200);
  });
  server.Start();
  EngineHarness harness;
  harness.Engine().SetReceiverReports(false);
  ASSERT_TRUE(harness.Initialize(server.Url()));
  ASSERT_TRUE(server.WaitScriptDone(8000));
  harness.DestroyEngine();
  EXPECT_TRUE(server.ClientFrames().empty());
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
}

// The track's source falls silent; another one sends a run in sequence and takes over (told at
// Info): the old source's packets, then the new one's from the packet that completed the run.
TEST(RtspReceptionSource, ASilentSourceIsTakenOverAfterARunInSequence)
{
  constexpr uint32_t kNewSource = 0x55667788u;
  ScriptedRtspServer server;
  const size_t dataSocket = testsupport::ScriptUdpSession(server);
  server.Do([&server, dataSocket](ScriptedConnection &connection) {
    Sender send{connection, true, dataSocket, 0, 0};
    ClientPortsOf(server, send.dataPort, send.controlPort);
    bool sent = true;
    for (uint16_t sequence = 1; sequence <= 5; sequence++)
      sent = sent && send.Data(Rtp(33, sequence, kSource, 1316));
    // Longer than the silence after which another source may take over.
    connection.Pause(RTP_SOURCE_SILENCE + 300);
    for (uint16_t sequence = 100; sequence <= 107; sequence++)
      sent = sent && send.Data(Rtp(33, sequence, kNewSource, 1316));
    return sent;
  });
  server.Start();
  EngineHarness harness;
  harness.Engine().SetUdpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);
  ASSERT_TRUE(harness.Initialize(server.Url()));

  std::vector<uint8_t> expected;
  for (const uint16_t sequence : {1, 2, 3, 4, 5, 103, 104, 105, 106, 107})
  {
    const std::vector<uint8_t> payload = ScriptedRtspServer::CountingBytes(1316, sequence);
    expected.insert(expected.end(), payload.begin(), payload.end());
  }
  EXPECT_TRUE(server.WaitScriptDone());
  EXPECT_EQ(harness.CollectTrackBytes(expected.size()), expected);
  EXPECT_TRUE(harness.LogContains(L"the source 0x55667788 takes over track"));
  harness.DestroyEngine();
  EXPECT_TRUE(harness.LogContains(L"RTP reception of track 1: delivered 10, lost 0 (0.00 %), late 0, duplicate 0, reordered 0, foreign 3,"));
}
