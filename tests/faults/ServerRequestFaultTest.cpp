// The server sends an RTSP request of its own on the connection while media flows (cameras ping
// with OPTIONS or GET_PARAMETER, some announce): the client reads it whole, body included,
// answers it at once with its CSeq (and Session when it carried one), and the media before and
// after it arrives byte for byte. A request that comes while the client waits for an answer of
// its own does not disturb that exchange.

#include "FaultHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace
{
using namespace faults;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

// How long the server waits for the client's answer: a client that does not answer costs a run
// this long, far beyond what the bounds allow a run that answers.
constexpr unsigned kAnswerWaitMs = 15000;

// A body that holds what looks like a whole interleaved frame with an RTP packet: a client that
// does not take the body by its Content-Length delivers "ZZ" as media.
std::string FrameLookingBody()
{
  const std::vector<uint8_t> packet = ScriptedRtspServer::RtpPacket(33, 7, 7, 7, {'Z', 'Z'});
  const std::vector<uint8_t> frame = ScriptedRtspServer::Frame(0, packet);
  return "position\r\n" + std::string(frame.begin(), frame.end()) + "$\r\n";
}

std::string Request(const std::string &line, unsigned cseq, const std::string &headers, const std::string &body = "")
{
  std::string text = line + " RTSP/1.0\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
  if (!body.empty())
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

struct ServerRequestCase
{
  const char *name;
  std::string request;
  unsigned cseq;
  const char *status; // the status line of the answer
  bool session;       // the request carried Session, so the answer must too
  std::vector<size_t> cuts; // the request arrives in pieces cut here
};

void PrintTo(const ServerRequestCase &row, std::ostream *out)
{
  *out << row.name;
}

const std::string kSession = std::string("Session: ") + testsupport::kScriptedSession + "\r\n";

const ServerRequestCase kServerRequests[] = {
  {"options_star", Request("OPTIONS *", 41, ""), 41, "RTSP/1.0 200 OK", false, {}},
  {"get_parameter_with_body", Request("GET_PARAMETER rtsp://127.0.0.1/test", 42, kSession + "Content-Type: text/parameters\r\n", FrameLookingBody()),
   42, "RTSP/1.0 200 OK", true, {}},
  {"set_parameter", Request("SET_PARAMETER rtsp://127.0.0.1/test", 43, kSession + "Content-Type: text/parameters\r\n", "volume: 1\r\n"),
   43, "RTSP/1.0 200 OK", true, {}},
  {"announce_with_description", Request("ANNOUNCE rtsp://127.0.0.1/test", 44, kSession + "Content-Type: application/sdp\r\n",
                                        testsupport::ScriptedSdp({"trackID=0"})),
   44, "RTSP/1.0 501 Not Implemented", true, {}},
  {"request_in_pieces", Request("GET_PARAMETER rtsp://127.0.0.1/test", 45, kSession + "Content-Type: text/parameters\r\n", FrameLookingBody()),
   45, "RTSP/1.0 200 OK", true, {9, 40, 90}},
};

// Sends the request (in pieces when asked), then waits for the client's answer and keeps it.
ScriptedRtspServer::Step AskAndKeepAnswer(const ServerRequestCase &row, std::shared_ptr<ScriptedRequest> answer)
{
  return [row, answer](ScriptedConnection &connection) {
    if (!connection.SendInPieces(row.request, row.cuts, 30))
      return false;
    ScriptedRequest received;
    if (connection.ReadRequest(received, kAnswerWaitMs))
      *answer = received;
    return true;
  };
}

class ServerRequestDuringPlayback : public ::testing::TestWithParam<ServerRequestCase>
{
};

TEST_P(ServerRequestDuringPlayback, IsAnsweredAndTheMediaGoesOnByteForByte)
{
  const ServerRequestCase &row = GetParam();
  const PacketRun before = MakePacketRun(25, 1316, 801);
  const PacketRun after = MakePacketRun(25, 1316, 901, 26);
  const std::vector<uint8_t> expected = Concatenated({before.payload, after.payload});
  auto answer = std::make_shared<ScriptedRequest>();
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, "");
    server.Do(SendFrames(before)).Do(AskAndKeepAnswer(row, answer)).Do(SendFrames(after));
    server.Start();
    FaultHost host(server.Url(), RunParameters(5000));

    ASSERT_EQ(host.Start(), S_OK);
    EXPECT_TRUE(host.PullBytes(expected.size(), Milliseconds(kAnswerWaitMs + 10000)));
    EXPECT_TRUE(server.WaitScriptDone(20000));
    // Nothing more may come (such as the body taken for media).
    host.PullFor(Milliseconds(50));
    EXPECT_EQ(host.State().bytes, expected) << host.State().bytes.size() << " bytes instead of " << expected.size();
    EXPECT_EQ(answer->text.rfind(std::string(row.status) + "\r\n", 0), 0u) << "answer to the server's request:\n" << answer->text;
    EXPECT_EQ(answer->cseq, row.cseq) << answer->text;
    if (row.session)
    {
      EXPECT_EQ(answer->Header("Session"), testsupport::kScriptedSession) << answer->text;
    }
    EXPECT_FALSE(host.LogContains(L"not interleaved packet and also not RTSP response"));
    EXPECT_FALSE(host.LogContains(L"error while sending, receiving or processing data"));
  }
  leftovers.Check();
}

INSTANTIATE_TEST_SUITE_P(, ServerRequestDuringPlayback, ::testing::ValuesIn(kServerRequests),
                         [](const auto &info) { return std::string(info.param.name); });

// The server asks while the client's TEARDOWN waits: the client answers, and the TEARDOWN's own
// answer that follows ends the stop without an error.
TEST(ServerRequestDuringExchange, IsAnsweredAndTheExchangeEndsWell)
{
  const PacketRun run = MakePacketRun(10, 1316, 951);
  auto answer = std::make_shared<ScriptedRequest>();
  LeftoverCheck leftovers;
  {
    ScriptedRtspServer server;
    ScriptSessionUntil(server, Transport::Interleaved, "");
    server.Do(SendFrames(run)).ExpectMethod("TEARDOWN");
    server.Do([answer](ScriptedConnection &connection) {
      const unsigned teardown = connection.LastRequest().cseq;
      if (!connection.Send(Request("OPTIONS *", 77, "")))
        return false;
      ScriptedRequest received;
      if (connection.ReadRequest(received, kAnswerWaitMs))
        *answer = received;
      return connection.Send("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(teardown) + "\r\n" + kSession + "\r\n");
    });
    server.Start();
    FaultHost host(server.Url(), RunParameters(kAnswerWaitMs + 10000));

    ASSERT_EQ(host.Start(), S_OK);
    EXPECT_TRUE(host.PullBytes(run.payload.size(), Milliseconds(20000)));
    EXPECT_LT(host.Stop(), HangBound(Milliseconds(0))) << "the TEARDOWN waited for an answer or its time-out";
    EXPECT_TRUE(server.WaitScriptDone(20000));
    EXPECT_EQ(answer->text.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << answer->text;
    EXPECT_EQ(answer->cseq, 77u) << answer->text;
    EXPECT_FALSE(host.LogContains(L"StopReceivingData(): error while sending RTSP TEARDOWN"));
  }
  leftovers.Check();
}
} // namespace
