// The worker loop and the data path, against the scripted server: what the server sends must
// arrive in the track buffer byte for byte and in order; bad input is dropped, reported a few
// times and never ends the stream.

#include "SessionTestSupport.h"

using namespace sessiontest;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

namespace
{
// Sends the frames of a run on channel 0, with an RTCP receiver report on channel 1 after every
// fourth packet.
ScriptedRtspServer::Step SendRun(const PacketRun &run)
{
  // The step owns a copy of the run: it is executed after this function has returned, when a
  // reference to the parameter would dangle.
  return [run](ScriptedConnection &connection) {
    for (size_t i = 0; i < run.packets.size(); i++)
    {
      if (!connection.SendFrame(0, run.packets[i]))
        return false;
      // Only every index with remainder 3 gets a report, so a run of ten packets carries two
      // (after indexes 3 and 7) and a run of three carries none. The reports share the connection
      // with the media, and none of their bytes may show up in the track.
      if (i % 4 == 3 && !connection.SendFrame(1, ScriptedRtspServer::RtcpReceiverReport(0x55667788u)))
        return false;
    }
    return true;
  };
}

std::vector<uint8_t> Bytes(const std::string &text)
{
  return std::vector<uint8_t>(text.begin(), text.end());
}

// An RTP packet of version 1: no packet class accepts it, so its frame cannot be parsed.
std::vector<uint8_t> VersionOnePacket()
{
  std::vector<uint8_t> packet = ScriptedRtspServer::RtpPacket(33, 9, 9, 9, std::vector<uint8_t>(20, 0xAB));
  // The RTP version sits in the top two bits of the first byte. 0x40 is 01 in those bits, where a
  // valid packet has 10 (0x80).
  packet[0] = 0x40;
  return packet;
}
} // namespace

TEST(RtspWorker, InterleavedPayloadArrivesByteForByte)
{
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  // The sizes include the edges: an empty payload, a single byte, and 65000 bytes, which with the
  // RTP header still fits the 16-bit length of an interleaved frame (at most 65535).
  const PacketRun run = MakePacketRun({1316, 1, 0, 700, 1316, 65000, 12, 1316, 1316, 3000}, 7);
  server.Do(SendRun(run));
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(harness.CollectTrackBytes(run.payload.size()), run.payload);
  EXPECT_TRUE(server.WaitScriptDone());
  EXPECT_FALSE(harness.LogContains(L"[Warning]"));
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
}

// The answers and frames a real server sent, replayed as they were received.
TEST(RtspWorker, RealServerSessionArrivesByteForByte)
{
  const std::vector<uint8_t> frames = testsupport::ReadFixture("gst-tcp-frames.bin");
  const std::vector<uint8_t> expected = PayloadOfFrames(frames);
  // Guards the comparison below: with a fixture that holds next to no payload, it would pass
  // without proving anything.
  ASSERT_GT(expected.size(), 100000u);
  ScriptedRtspServer server;
  for (const char *step : {"gst-01-options.rtsp", "gst-02-describe.rtsp", "gst-03-setup.rtsp", "gst-04-play.rtsp"})
  {
    // Each recorded answer waits until a request has been read. The content of the request is not
    // compared, only its arrival counts, so the fixtures must stay in the order of the exchange.
    server.Do([](ScriptedConnection &connection) {
      testsupport::ScriptedRequest request;
      return connection.ReadRequest(request);
    });
    server.SendBytes(testsupport::ReadFixture(step));
  }
  // The frames arrive in pieces that cut through frame headers and packets.
  server.Do([frames](ScriptedConnection &connection) {
    // The last piece is cut to what is left: 10000 bytes would go out as three pieces of 3001 and
    // one of 997.
    for (size_t at = 0; at < frames.size(); at += 3001)
      if (!connection.Send(std::vector<uint8_t>(frames.begin() + at, frames.begin() + std::min(frames.size(), at + 3001))))
        return false;
    return true;
  });
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(harness.CollectTrackBytes(expected.size()), expected);
  EXPECT_FALSE(harness.LogContains(L"[Warning]"));
}

struct DisruptionCase
{
  // Becomes part of the test name, so it must be unique in the table and hold only letters, digits
  // and underscores.
  const char *name;
  std::vector<uint8_t> bytes;  // sent between two runs of good frames
  const wchar_t *warning;      // the Warning line it must cause
};

// Carries no state of its own. Every table entry runs the test with a new server and a new
// harness, so the log counts of one case do not mix with those of another.
class RtspWorkerDisruption : public ::testing::TestWithParam<DisruptionCase>
{
};

TEST_P(RtspWorkerDisruption, IsDroppedAndTheStreamGoesOn)
{
  const DisruptionCase &disruption = GetParam();
  // The last arguments, 1 here and 4 below, differ by the three packets of this run. Keep them in
  // step when the number of sizes changes.
  const PacketRun before = MakePacketRun({1316, 1316, 500}, 11, 1);
  const PacketRun after = MakePacketRun({1316, 200, 1316}, 23, 4);
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  // Both runs have three packets, too few for SendRun to add a receiver report, so the disruption
  // is the only thing between the media frames.
  server.Do(SendRun(before)).SendBytes(disruption.bytes).Do(SendRun(after));
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  // The two payloads must be adjacent in the track: a byte let through from the disruption, or a
  // good frame lost with it, breaks the comparison.
  const std::vector<uint8_t> expected = Concatenated({before.payload, after.payload});
  EXPECT_EQ(harness.CollectTrackBytes(expected.size()), expected);
  // Exactly one line, also for the entry with 400 bad frames: repeats of the same problem must not
  // repeat the full warning.
  EXPECT_EQ(harness.LogCount(disruption.warning), 1u);
  EXPECT_FALSE(harness.LogContains(L"error while sending, receiving or processing data"));
}

std::vector<uint8_t> ManyUnparsableFrames()
{
  // ManyBadFramesAreReportedAsCounts expects this number in the log text ("400 in all"), so the
  // two have to change together.
  std::vector<std::vector<uint8_t>> frames(400, ScriptedRtspServer::Frame(0, VersionOnePacket()));
  return Concatenated(frames);
}

// Two entries contain 0x24, the '$' that opens an interleaved frame. In binary_noise it is
// followed by channel 0 and length 7 with only two bytes left, so taking it for a frame would
// swallow the start of the good frames behind it. In text_with_dollar the same reading gives
// channel 0x35 and length 0x2061, that is 8289 bytes. The malformed response differs from a valid
// status line by the missing space after the version.
const DisruptionCase kDisruptions[] = {
    {"unparsable_frame", ScriptedRtspServer::Frame(0, VersionOnePacket()), L"error while parsing interleaved packet data: 0x8007000E"},
    {"many_unparsable_frames", ManyUnparsableFrames(), L"error while parsing interleaved packet data: 0x8007000E"},
    {"text_garbage", Bytes("this is neither a frame nor a response"), L"not interleaved packet and also not RTSP response"},
    {"text_with_dollar", Bytes("costs $5 and more"), L"not interleaved packet and also not RTSP response"},
    {"binary_noise", {0x00, 0xFF, 0x10, 0x24, 0x00, 0x00, 0x07, 0x99, 0x13}, L"not interleaved packet and also not RTSP response"},
    {"response_outside_exchange", Bytes("RTSP/1.0 200 OK\r\nCSeq: 99\r\n\r\n"), L"RTSP response outside of an exchange dropped"},
    {"malformed_response_outside_exchange", Bytes("RTSP/1.0200 OK\r\nCSeq: 99\r\n\r\n"),
     L"not interleaved packet and also not RTSP response"},
};

// The first argument is left empty, so the suite has no prefix. The lambda makes a failing run
// show up under its entry's name, such as binary_noise, instead of an index.
INSTANTIATE_TEST_SUITE_P(, RtspWorkerDisruption, ::testing::ValuesIn(kDisruptions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtspWorker, ManyBadFramesAreReportedAsCounts)
{
  const PacketRun last = MakePacketRun({100}, 41);
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.SendBytes(ManyUnparsableFrames()).Do(SendRun(last));
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  // The good frame after the bad ones arrives once all of them were taken.
  EXPECT_EQ(harness.CollectTrackBytes(last.payload.size()), last.payload);
  // The engine is gone before the log is counted, so no further line can change the numbers
  // checked below.
  harness.DestroyEngine();
  EXPECT_EQ(harness.LogCount(L"error while parsing interleaved packet data"), 1u);
  EXPECT_TRUE(harness.LogContains(L"more interleaved frames that cannot be parsed dropped, 400 in all"));
  // With the single full warning above, 400 dropped frames cost at most four log lines.
  EXPECT_LE(harness.LogCount(L"more interleaved frames that cannot be parsed dropped"), 3u);
}

TEST(RtspWorker, FrameDuringTeardownIsMediaAndTheAnswerEndsTheExchange)
{
  const PacketRun run = MakePacketRun({1316, 64}, 5);
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  // The media goes out after the TEARDOWN request was read and before its answer. The pause keeps
  // the answer apart from the frames, so the engine has to handle media while it still waits for
  // the response.
  server.ExpectMethod("TEARDOWN").Do(SendRun(run)).Pause(50).Reply(ScriptedRtspServer::Ok());
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_TRUE(harness.Engine().StopReceivingData());
  EXPECT_TRUE(server.WaitScriptDone());
  // Read only after the stop has returned: the frames that came before the answer must be in the
  // track by then.
  EXPECT_EQ(harness.TakeTrackBytes(), run.payload);
  EXPECT_FALSE(harness.LogContains(L"error while sending RTSP TEARDOWN"));
  EXPECT_EQ(harness.Engine().GetCurlState(), CURL_STATE_RECEIVED);
}

TEST(RtspWorker, WithoutDataTheWorkerRunsUntilStopped)
{
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The state is unchanged after 200 ms of silence: missing data alone does not count as the end
  // of the stream.
  EXPECT_EQ(harness.Engine().GetCurlState(), CURL_STATE_INITIALIZED);
  EXPECT_TRUE(harness.Engine().StopReceivingData());
  EXPECT_EQ(harness.Engine().GetCurlState(), CURL_STATE_RECEIVED);
  EXPECT_EQ(server.Methods(), (std::vector<std::string>{"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN"}));
}

TEST(RtspWorker, ConnectionClosedMidStreamKeepsWhatArrivedAndStopsPromptly)
{
  const PacketRun run = MakePacketRun({1316, 1316, 10}, 3);
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do(SendRun(run)).CloseConnection();
  server.Start();
  EngineHarness harness;
  // Far beyond the bound: a stop that waited for a TEARDOWN answer would take this long.
  harness.Engine().SetReceiveDataTimeout(30000);

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(harness.CollectTrackBytes(run.payload.size()), run.payload);
  // The server's close is the end of the stream; nothing is left to carry a TEARDOWN.
  ASSERT_TRUE(WaitUntil([&] { return harness.Engine().GetCurlState() == CURL_STATE_RECEIVED; }));
  // The clock starts once the worker has already seen the close, so only the destruction is
  // measured.
  const auto start = std::chrono::steady_clock::now();
  harness.DestroyEngine();
  EXPECT_LT(std::chrono::steady_clock::now() - start, testsupport::HangBound(std::chrono::milliseconds(0)));
  EXPECT_TRUE(harness.LogContains(L"[Info]    Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): connection closed by the RTSP server"));
  EXPECT_TRUE(harness.LogContains(L"CurlWorker(): end of stream: connection closed by the RTSP server"));
  EXPECT_TRUE(harness.LogContains(L"StopReceivingData(): connection closed by the RTSP server, no TEARDOWN sent"));
  // A close by the server is reported as information and must not leave an error line.
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
}

// Two transport-stream tracks on channels 0 and 2: the first one's bytes pass through unchanged,
// the second is set up but not delivered (one transport stream cannot carry another), and the
// session buffer stays small while several megabytes go through.
TEST(RtspWorker, TwoTransportStreamTracksDeliverTheFirstAndKeepMemoryBounded)
{
  ScriptedRtspServer server;
  // The exchange is scripted step by step because this session needs two SETUP answers, each with
  // its own channel pair.
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  testsupport::ExpectAndAnswer(server, "DESCRIBE",
                               testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=1", "trackID=2"}), server.Url() + "/"));
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1"));
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=2-3"));
  testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
  // 1500 packets of 1316 bytes are 1,974,000 bytes for each track. Both runs need the same number
  // of packets, since the sending step uses one index for both.
  const PacketRun first = MakePacketRun(std::vector<size_t>(1500, 1316), 17);
  const PacketRun second = MakePacketRun(std::vector<size_t>(1500, 1316), 19);
  server.Do([first, second](ScriptedConnection &connection) {
    for (size_t i = 0; i < first.packets.size(); i++)
      if (!connection.SendFrame(0, first.packets[i]) || !connection.SendFrame(2, second.packets[i]))
        return false;
    return true;
  });
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  ASSERT_EQ(harness.TrackCount(), 2u);
  unsigned largest = 0;
  while (!server.ScriptDone())
  {
    largest = std::max(largest, harness.SessionBufferSize());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The script may be done while received data still waits in the session buffer, so the test
  // waits until it is drained. The buffer is shared with the worker, hence the lock around the
  // look at it.
  EXPECT_TRUE(WaitUntil([&] {
    ScopedMutexLock lock(harness.Mutex());
    return harness.Engine().GetRtspDownloadResponse()->GetReceivedData()->OccupiedSize() == 0;
  }));
  // About 4 MB went through; the session buffer stays at its first size.
  EXPECT_LE(std::max(largest, harness.SessionBufferSize()), 262144u);
  EXPECT_TRUE(harness.CollectTrackBytes(first.payload.size()) == first.payload)
    << "the first track's payload is not passed through unchanged";
  // Track indexes start at 0, so index 1 is the track that the log line calls track 2.
  EXPECT_TRUE(harness.TakeTrackBytes(1).empty());
  EXPECT_TRUE(harness.LogContains(L"track 2 not delivered: the session delivers its MPEG-TS track alone"));
}

TEST(RtspWorker, UdpFromTheServersPortsReachesTheTrackOtherDatagramsAreDropped)
{
  ScriptedRtspServer server;
  const size_t data = testsupport::ScriptUdpSession(server);
  // Relies on ScriptUdpSession having added the control socket right after the data socket whose
  // index it returns.
  const size_t control = data + 1;
  const size_t otherPort = server.AddUdpSocket("127.0.0.1");
  // Same port number as the real data socket but another address, while otherPort has the right
  // address and a wrong port. A sender check that compared only one of the two would let one of
  // them through.
  const size_t otherAddress = server.AddUdpSocket("127.0.0.2", server.UdpPort(data));
  const PacketRun before = MakePacketRun({1316, 1316, 1}, 31, 1);
  const PacketRun after = MakePacketRun({1316, 700}, 37, 4);
  // The server is captured by reference because the client's ports are known only when the step
  // runs, after the SETUP request has been recorded.
  server.Do([&server, before, after, data, control, otherPort, otherAddress](ScriptedConnection &connection) {
    unsigned dataPort = 0;
    unsigned controlPort = 0;
    for (const testsupport::ScriptedRequest &request : server.Requests())
      if (request.method == "SETUP")
        request.ClientPorts(dataPort, controlPort);
    // Once a send fails, the short-circuit skips all later ones and the step returns false.
    bool sent = true;
    for (const auto &packet : before.packets)
      sent = sent && connection.SendUdp(data, dataPort, packet);
    sent = sent && connection.SendUdp(control, controlPort, ScriptedRtspServer::RtcpReceiverReport(1));
    // A flood from another port of the server's host, more than one pass takes from a socket.
    const std::vector<uint8_t> small = ScriptedRtspServer::RtpPacket(33, 1, 1, 1, {1, 2, 3});
    // A pause after every 50 datagrams gives the engine time to read, as UDP silently loses
    // whatever the receive buffer cannot hold.
    for (int i = 0; i < 400; i++)
    {
      sent = sent && connection.SendUdp(otherPort, dataPort, small);
      if (i % 50 == 49)
        connection.Pause(1);
    }
    // This datagram holds real media, so accepting it would put the first payload into the track a
    // second time and fail the byte comparison.
    sent = sent && connection.SendUdp(otherAddress, dataPort, before.packets[0]);
    // From the right ports but not fitting them: RTCP on the data pair, RTP on the control pair,
    // an empty datagram.
    sent = sent && connection.SendUdp(data, dataPort, ScriptedRtspServer::RtcpReceiverReport(2));
    sent = sent && connection.SendUdp(control, controlPort, before.packets[0]);
    sent = sent && connection.SendUdp(data, dataPort, {});
    connection.Pause(50);
    for (const auto &packet : after.packets)
      sent = sent && connection.SendUdp(data, dataPort, packet);
    return sent;
  });
  server.Start();
  EngineHarness harness;
  // The lower number is tried first, so UDP is requested ahead of the interleaved transport. The
  // order has to be set before Initialize negotiates.
  harness.Engine().SetUdpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);

  ASSERT_TRUE(harness.Initialize(server.Url()));
  const std::vector<uint8_t> expected = Concatenated({before.payload, after.payload});
  EXPECT_EQ(harness.CollectTrackBytes(expected.size()), expected);
  EXPECT_TRUE(server.WaitScriptDone());
  // 401 datagrams came from wrong senders, but only the first is reported in full; the rest appear
  // in the summary checked below.
  EXPECT_EQ(harness.LogCount(L"UDP datagram dropped: from unexpected sender"), 1u);
  EXPECT_EQ(harness.LogCount(L"UDP datagram dropped: cannot be parsed or refused"), 1u);
  harness.DestroyEngine();
  EXPECT_TRUE(harness.LogContains(L"more UDP datagrams from unexpected senders dropped"));
  EXPECT_FALSE(harness.LogContains(L"error while sending, receiving or processing data"));
}

// Datagrams are taken from the sockets in batches: a burst sent back to back, more than one batch
// and more than one pass's share, arrives datagram by datagram, in order, and the sender check
// still drops every datagram from another port, wherever it falls in a batch.
TEST(RtspWorker, UdpBurstTakenInBatchesKeepsBoundariesOrderAndSenderChecks)
{
  ScriptedRtspServer server;
  const size_t data = testsupport::ScriptUdpSession(server);
  const size_t otherPort = server.AddUdpSocket("127.0.0.1");
  std::vector<size_t> sizes;
  // The first matching condition wins, so index 0 gets 8000 bytes although 13 divides it too. Of
  // the 700 packets 8 are large, 53 hold one byte and 639 are of ordinary size; the mix would
  // reveal datagrams merged or cut at a wrong boundary.
  for (size_t i = 0; i < 700; i++)
    sizes.push_back((i % 97 == 0) ? 8000 : (i % 13 == 0) ? 1 : 1316);
  const PacketRun run = MakePacketRun(sizes, 41, 1);
  constexpr unsigned kForeignEvery = 7;
  server.Do([&server, run, data, otherPort](ScriptedConnection &connection) {
    unsigned dataPort = 0;
    unsigned controlPort = 0;
    for (const testsupport::ScriptedRequest &request : server.Requests())
      if (request.method == "SETUP")
        request.ClientPorts(dataPort, controlPort);
    const std::vector<uint8_t> foreign = ScriptedRtspServer::RtpPacket(33, 1, 1, 1, {9, 9, 9});
    bool sent = true;
    for (size_t i = 0; i < run.packets.size(); i++)
    {
      sent = sent && connection.SendUdp(data, dataPort, run.packets[i]);
      // Foreign datagrams follow the packets 0, 7, 14 and so on up to 693, so they are spread over
      // the whole burst.
      if (i % kForeignEvery == 0)
        sent = sent && connection.SendUdp(otherPort, dataPort, foreign);
    }
    return sent;
  });
  server.Start();
  EngineHarness harness;
  harness.Engine().SetUdpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);

  ASSERT_TRUE(harness.Initialize(server.Url()));
  EXPECT_EQ(harness.CollectTrackBytes(run.payload.size()), run.payload);
  EXPECT_TRUE(server.WaitScriptDone());
  harness.DestroyEngine();
  // Rounds up because index 0 counts as well: (700 + 6) / 7 gives 100.
  const size_t foreignCount = (run.packets.size() + kForeignEvery - 1) / kForeignEvery;
  EXPECT_EQ(harness.LogCount(L"UDP datagram dropped: from unexpected sender"), 1u);
  // The total includes the datagram that was reported in full, so it is the whole foreign count
  // and not one less.
  const std::wstring total = L"more UDP datagrams from unexpected senders dropped, " + std::to_wstring(foreignCount) + L" in all";
  EXPECT_TRUE(harness.LogContains(total.c_str())) << "expected the final count: " << std::string(total.begin(), total.end());
  EXPECT_FALSE(harness.LogContains(L"cannot be parsed or refused"));
  EXPECT_FALSE(harness.LogContains(L"error while sending, receiving or processing data"));
}

struct TeardownCase
{
  const char *name;
  int rtspState;
  bool teardown;
};

class RtspWorkerStop : public ::testing::TestWithParam<TeardownCase>
{
};

TEST_P(RtspWorkerStop, SendsTeardownOnlyOnceTracksWereSetUp)
{
  ScriptedRtspServer server;
  server.Start();
  EngineHarness harness;
  // Only opened, not initialized: no request has been sent, which is why the TEARDOWN expected
  // below carries sequence number 1.
  ASSERT_TRUE(harness.Engine().Open(server.Url()));
  // The state is set directly, so each case tests the stop's decision without running the exchange
  // that normally leads there.
  harness.Engine().SetRtspState(GetParam().rtspState);
  harness.Engine().SetSessionIdForTest(L"abc");
  const std::wstring agent = harness.Engine().GetUserAgent();
  const std::string userAgent(agent.begin(), agent.end());

  EXPECT_TRUE(harness.Engine().StopReceivingData());
  harness.DestroyEngine();
  // The server is stopped before its requests are read, so the list is final; this matters most
  // for the cases that expect it to be empty.
  server.Stop();
  const std::vector<testsupport::ScriptedRequest> requests = server.Requests();
  if (!GetParam().teardown)
  {
    EXPECT_TRUE(requests.empty());
    return;
  }
  // Has to be an ASSERT, since the next line accesses the first element.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].text, "TEARDOWN " + server.Url() + " RTSP/1.0\r\nUser-Agent: " + userAgent + "\r\nSession: abc\r\nCseq: 1\r\n\r\n");
}

// The boundary lies between DESCRIBE and SETUP: from SETUP on a TEARDOWN is due, before it the
// stop sends nothing.
const TeardownCase kTeardownCases[] = {
    {"nothing_yet", RTSP_STATE_NONE, false}, {"after_options", RTSP_STATE_OPTIONS, false},
    {"after_describe", RTSP_STATE_DESCRIBE, false}, {"tracks_set_up", RTSP_STATE_SETUP, true},
    {"playing", RTSP_STATE_PLAY, true},
};

INSTANTIATE_TEST_SUITE_P(, RtspWorkerStop, ::testing::ValuesIn(kTeardownCases),
                         [](const auto &info) { return std::string(info.param.name); });
