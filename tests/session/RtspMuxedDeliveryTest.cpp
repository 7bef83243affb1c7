// A session of two elementary-stream tracks against the scripted server: H.264 video on channels
// 0-1 and MPEG audio on 2-3. Each frame reaches its channel's track, the units of both come out as
// one transport stream in the first track's buffer (the one the host drains), and the stream ends
// only when the source of every track said goodbye, with what was still held written first.

#include "SessionTestSupport.h"

#include <map>

using namespace sessiontest;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

namespace
{
constexpr uint32_t kVideoSource = 0x11110001u;
constexpr uint32_t kAudioSource = 0x22220002u;
constexpr unsigned kUnits = 6;

const char kSdp[] = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Scripted\r\nt=0 0\r\na=control:*\r\n"
                    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\na=control:trackID=0\r\n"
                    "m=audio 0 RTP/AVP 14\r\na=control:trackID=1\r\n";

std::vector<uint8_t> Marked(std::vector<uint8_t> packet)
{
  packet[1] |= 0x80;
  return packet;
}

// A picture as one NAL unit (the first an IDR slice), and an MPEG-1 layer III frame of 417 bytes
// behind its 4-byte payload header.
std::vector<uint8_t> VideoPacket(unsigned i)
{
  std::vector<uint8_t> nal(500, static_cast<uint8_t>(i));
  nal[0] = (i == 0) ? 0x65 : 0x41;
  return Marked(ScriptedRtspServer::RtpPacket(96, static_cast<uint16_t>(100 + i), 3600 * i, kVideoSource, nal));
}

std::vector<uint8_t> AudioPacket(unsigned i)
{
  std::vector<uint8_t> payload(4 + 417, 0x55);
  payload[0] = payload[1] = payload[2] = payload[3] = 0;
  payload[4] = 0xFF;
  payload[5] = 0xFB;
  payload[6] = 0x90;
  payload[7] = 0x64;
  return ScriptedRtspServer::RtpPacket(14, static_cast<uint16_t>(200 + i), 2351 * i, kAudioSource, payload);
}

unsigned FirstTrackBytes(EngineHarness &harness)
{
  ScopedMutexLock lock(harness.Mutex());
  return harness.Engine().GetRtspDownloadResponse()->GetRtspTracks()->ItemAt(0)->GetDownloadResponse()->GetReceivedData()->OccupiedSize();
}

// Units started per PID in a transport stream.
std::map<unsigned, unsigned> PesStarts(const std::vector<uint8_t> &stream)
{
  std::map<unsigned, unsigned> starts;
  for (size_t at = 0; at + 188 <= stream.size(); at += 188)
    if (stream[at] == 0x47 && (stream[at + 1] & 0x40) != 0)
      starts[((stream[at + 1] & 0x1Fu) << 8) | stream[at + 2]]++;
  return starts;
}

struct MuxedEndCase
{
  const char *name;
  std::vector<uint32_t> goodbyes; // sources that say goodbye on their track's RTCP channel
  bool ends;
};

void PrintTo(const MuxedEndCase &row, std::ostream *out)
{
  *out << row.name;
}

const MuxedEndCase kMuxedEndCases[] = {
  {"goodbye_for_both_sources", {kVideoSource, kAudioSource}, true},
  {"goodbye_for_the_video_only", {kVideoSource}, false},
};
} // namespace

class RtspMuxedDelivery : public ::testing::TestWithParam<MuxedEndCase>
{
};

TEST_P(RtspMuxedDelivery, TwoTracksBecomeOneTransportStream)
{
  const MuxedEndCase &row = GetParam();
  ScriptedRtspServer server;
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  testsupport::ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer(kSdp, server.Url() + "/"));
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1"));
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=2-3"));
  testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
  const std::vector<uint32_t> goodbyes = row.goodbyes;
  server.Do([goodbyes](ScriptedConnection &connection) {
    for (unsigned i = 0; i < kUnits; i++)
      if (!connection.SendFrame(0, VideoPacket(i)) || !connection.SendFrame(2, AudioPacket(i)))
        return false;
    for (const uint32_t source : goodbyes)
      if (!connection.SendFrame((source == kVideoSource) ? 1 : 3, ScriptedRtspServer::RtcpGoodbye({source})))
        return false;
    return true;
  });
  server.Start();
  EngineHarness harness;

  ASSERT_TRUE(harness.Initialize(server.Url()));
  ASSERT_EQ(harness.TrackCount(), 2u);
  if (row.ends)
    ASSERT_TRUE(WaitUntil([&] { return harness.Engine().GetCurlState() == CURL_STATE_RECEIVED; }));
  else
  {
    // Without reports the units wait for half the receive time-out, then come out.
    ASSERT_TRUE(WaitUntil([&] { return FirstTrackBytes(harness) > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(harness.Engine().GetCurlState(), CURL_STATE_RECEIVED);
    EXPECT_TRUE(harness.LogContains(L"no RTCP sender report for every track in time: tracks placed by the arrival of their first packets"));
  }
  const std::vector<uint8_t> stream = harness.TakeTrackBytes(0);
  EXPECT_TRUE(harness.TakeTrackBytes(1).empty());
  ASSERT_EQ(stream.size() % 188, 0u);
  std::map<unsigned, unsigned> starts = PesStarts(stream);
  // The last picture has its marker: every unit is complete.
  EXPECT_EQ(starts[0x100], kUnits);
  EXPECT_EQ(starts[0x101], kUnits);
  {
    ScopedMutexLock lock(harness.Mutex());
    uint64_t packets = 0, delivered = 0, dropped = 0;
    ASSERT_TRUE(harness.Engine().GetTrackFigures(1, packets, delivered, dropped));
    EXPECT_EQ(packets, kUnits);
    EXPECT_EQ(delivered, kUnits);
    EXPECT_EQ(dropped, 0u);
    EXPECT_STREQ(harness.Engine().GetTrackFormat(0), L"H264");
    EXPECT_STREQ(harness.Engine().GetTrackFormat(1), L"MPA");
  }
  harness.DestroyEngine();
  EXPECT_FALSE(harness.LogContains(L"[Error]"));
}

INSTANTIATE_TEST_SUITE_P(, RtspMuxedDelivery, ::testing::ValuesIn(kMuxedEndCases),
                         [](const auto &info) { return std::string(info.param.name); });
