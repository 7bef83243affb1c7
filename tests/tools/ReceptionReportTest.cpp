// What velmora-receive tells of the RTP reception: the engine's summary lines read into the stats'
// rtp field, the loss line of the summary, and a whole run against a scripted server that loses,
// repeats, reorders and mixes in foreign packets: the output holds the in-order payloads of the
// session's own packets and the stats count each fault.

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"
#include "ToolProcess.h"

#include "tools/velmora-receive/SessionReport.h"
#include "tools/velmora-receive/Stats.h"

#include <gtest/gtest.h>

namespace
{
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

// Follows RTP faults from the engine's log lines to what the user is told. Two tests pass
// hand-made lines straight to the functions that read them; EngineLine puts the engine's usual
// prefix before each message, so those functions must find the message behind it. The last test
// runs the whole tool against a scripted session and checks the written stream, the loss line and
// the stats together.
LogLine EngineLine(int level, const std::string &text)
{
  return LogLine{"{00000000-0000-0000-0000-000000000001}", level, "Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): " + text};
}
} // namespace

TEST(ReceptionReport, SummaryLinesBecomeTheRtpFieldAndTheLossLine)
{
  // Only the second and third lines are final summaries. The first is a periodic warning whose
  // losses must not be added to the 460, and the last has the right opening but no counts, so it
  // must yield no entry.
  const std::vector<LogLine> lines = {
      EngineLine(kLogWarning, "RTP reception of track 1: lost 3, late 0, duplicate 0, reordered 0, foreign 0 in the last 5.0 s; lost 3, "
                              "late 0, duplicate 0, reordered 0, foreign 0 in all"),
      EngineLine(kLogInfo, "RTP reception of track 1: delivered 45681, lost 460 (1.00 %), late 2, duplicate 7, reordered 31, foreign 4, "
                           "jitter 1250 us, receiver reports 9"),
      EngineLine(kLogInfo, "RTP reception of track 2: delivered 1000, lost 2 (0.20 %), late 0, duplicate 0, reordered 0, foreign 0, "
                           "jitter 80 us, receiver reports 9"),
      EngineLine(kLogInfo, "RTP reception of track 3: something else"),
  };
  ReceiveStats stats;
  stats.rtp = ReadReception(lines);
  ASSERT_EQ(stats.rtp.size(), 2u);
  // Losses are summed before the percentage is taken: 460 + 2 = 462 lost out of 46681 delivered +
  // 462 lost is 0.98 %. Averaging the tracks' 1.00 % and 0.20 % would give 0.60 %.
  EXPECT_EQ(DescribeLoss(stats.rtp), "lost 462 packets (0.98 %)");
  const std::string json = FormatStatsJson(stats);
  // The closing brackets in the search make rtp the last field of the stats and track 2 its last
  // entry.
  EXPECT_NE(json.find(",\"rtp\":[{\"track\":1,\"delivered\":45681,\"lost\":460,\"late\":2,\"duplicate\":7,\"reordered\":31,\"foreign\":4,"
                      "\"jitter_us\":1250},{\"track\":2,\"delivered\":1000,\"lost\":2,\"late\":0,\"duplicate\":0,\"reordered\":0,"
                      "\"foreign\":0,\"jitter_us\":80}]}"),
            std::string::npos)
      << json;

  // Without any reception there is no loss line at all, rather than one that says 0.
  EXPECT_EQ(DescribeLoss({}), "");
  TrackReception one;
  one.delivered = 99;
  one.lost = 1;
  // A single loss takes the singular "packet"; 1 of 99 + 1 is 1.00 %.
  EXPECT_EQ(DescribeLoss({one}), "lost 1 packet (1.00 %)");
}

TEST(ReceptionReport, ForeignPacketsNameWhyNoMediaArrived)
{
  // The session is fully negotiated, so the explanation has to come from the log line and not from
  // a missing track or transport.
  NegotiatedSession session;
  session.transport = "interleaved";
  session.tracks = {"video MP2T/90000 (payload type 33)"};
  session.url = "rtsp://h/s";
  const struct
  {
    const char *line;
    const char *why;
  } rows[] = {
      {"RTP packet dropped: a payload type the track's media description does not list (track 'x', channel 0, payload type 96, ...)",
       "the server's RTP packets are of a payload type its description does not list"},
      {"RTP packet dropped: not the track's source (track 'x', ...)", "the server's RTP packets are of another source than the one it named"},
      {"RTP packet dropped: not on the track's data channel or port (track 'x', channel 1, ...)",
       "the server's RTP packets came on a channel or port the session did not set up for them"},
  };
  // Each row is passed alone and the answer is compared in full, so every drop reason needs its
  // own wording.
  for (const auto &row : rows)
    EXPECT_EQ(WhyNoMedia({EngineLine(kLogWarning, row.line)}, session), row.why) << row.line;
}

// Sequence numbers 1 to 60 but 20, 30 twice, 41 before 40, a packet of a payload type the
// description does not list; then a goodbye ends the stream.
TEST(ReceptionReport, FaultyStreamIsWrittenInOrderAndEveryFaultCounted)
{
  constexpr uint32_t kSource = 0x11223344u;
  std::vector<uint16_t> order;
  for (uint16_t sequence = 1; sequence <= 60; sequence++)
    if (sequence != 20 && sequence != 40)
      order.push_back(sequence);
  // Inserting before the existing 30 sends it twice in a row. The 40 left out above goes in behind
  // 41, so the wire carries 39, 41, 40, 42, and only 20 is never sent.
  order.insert(std::find(order.begin(), order.end(), 30), 30);
  order.insert(std::find(order.begin(), order.end(), 41) + 1, 40);
  std::vector<uint8_t> payload;
  // The expected output has every number but 20 once and in rising order: 59 payloads of 1316
  // bytes, 77644 in all.
  for (uint16_t sequence = 1; sequence <= 60; sequence++)
  {
    if (sequence == 20)
      continue;
    const std::vector<uint8_t> bytes = ScriptedRtspServer::CountingBytes(1316, sequence);
    payload.insert(payload.end(), bytes.begin(), bytes.end());
  }
  ScriptedRtspServer server;
  testsupport::ScriptInterleavedSession(server);
  server.Do([order](ScriptedConnection &connection) {
    bool sent = true;
    for (const uint16_t sequence : order)
    {
      // Once a send fails, sent stays false and the remaining sends are skipped, so the step
      // reports the failure.
      sent = sent && connection.SendFrame(0, ScriptedRtspServer::RtpPacket(33, sequence, 900u * sequence, kSource,
                                                                           ScriptedRtspServer::CountingBytes(1316, sequence)));
      // The foreign packet has the session's source and the sequence number 11, which the next
      // genuine packet uses too. It must not take that number's place: the real 11 still has to be
      // delivered and not be counted as a duplicate.
      if (sequence == 10)
        sent = sent && connection.SendFrame(0, ScriptedRtspServer::RtpPacket(96, 11, 9900, kSource, {1, 2, 3, 4}));
    }
    // The goodbye goes out on channel 1, beside the media on channel 0, and names the same source.
    // The run has no -t, so this is what ends it.
    return sent && connection.SendFrame(1, ScriptedRtspServer::RtcpGoodbye({kSource}));
  });
  server.Start();
  testsupport::TemporaryFolder folder;
  const std::string output = folder.Path() + "/stream.ts";
  const std::string stats = folder.Path() + "/stats.json";

  const ToolResult result = RunTool({"--log-dir", folder.Path(), "-o", output, "--stats", stats, "--set", "RtspReceiveDataTimeout=3000",
                                     server.Url()},
                                    std::chrono::milliseconds(30000));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(testsupport::ReadFileBytes(output) == payload) << "the output is not the in-order payload of the session's packets";
  // 1 lost of 59 delivered + 1 lost is 1.67 %. Counting the duplicate or the foreign packet as
  // well would make it 1.64 %.
  EXPECT_NE(result.err.find("velmora-receive: lost 1 packet (1.67 %)"), std::string::npos) << result.err;
  const std::string json = testsupport::ReadFileText(stats);
  EXPECT_EQ(testsupport::JsonField(json, "bytes"), std::to_string(payload.size())) << json;
  // The late 40 counts as reordered and not as lost. The search stops before the jitter value,
  // which depends on the timing of the run.
  EXPECT_NE(json.find("\"rtp\":[{\"track\":1,\"delivered\":59,\"lost\":1,\"late\":0,\"duplicate\":1,\"reordered\":1,\"foreign\":1,"
                      "\"jitter_us\":"),
            std::string::npos)
      << json;
  server.Stop();
}
