// Session negotiation against the scripted server: the order of the transport kinds, the SETUP
// requests each kind sends, which answers are accepted, and the lines a refusal logs.

#include "SessionTestSupport.h"
#include "support/HeldUdpPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace sessiontest;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;

namespace
{
// What a check needs but the static case table can't hold, because it exists only once a server
// runs: the address, the client port and the engine's own user agent. FollowsTheScript fills it
// after the session is over.
struct NegotiationContext
{
  // Without a slash at the end: the checks append "/" for the Content-Base or "/trackID=1" for a
  // track.
  std::string url;
  // The lower port of a pair found free just before the session. The engine is told to start
  // there, which makes the Transport header of a first UDP or TCP SETUP predictable.
  unsigned clientPort;
  std::string userAgent;
};

// Keeps the order of the requests, so element 0 is the first SETUP the server got. The result is
// empty when the method never came; callers assert the size before they index it.
std::vector<ScriptedRequest> OfMethod(const std::vector<ScriptedRequest> &requests, const std::string &method)
{
  std::vector<ScriptedRequest> found;
  for (const ScriptedRequest &request : requests)
    if (request.method == method)
      found.push_back(request);
  return found;
}

// The exact Transport header the client sends for UDP: the RTP port and the next one for RTCP.
// Port 6000 gives "RTP/AVP;unicast;client_port=6000-6001".
std::string UdpTransport(unsigned port)
{
  return "RTP/AVP;unicast;client_port=" + std::to_string(port) + "-" + std::to_string(port + 1);
}

// Queues the two exchanges that come before any SETUP. The base passed to DescribeAnswer is the
// server URL with a slash, so the relative control "trackID=0" becomes the server URL plus
// "/trackID=0".
void OptionsAndDescribe(ScriptedRtspServer &server, const std::vector<std::string> &controls = {"trackID=0"},
                        const std::string &contentType = "application/sdp")
{
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  testsupport::ExpectAndAnswer(server, "DESCRIBE",
                               testsupport::DescribeAnswer(testsupport::ScriptedSdp(controls), server.Url() + "/", contentType));
}

// Queues the last SETUP of a session and its PLAY. With several tracks the earlier SETUPs must be
// queued before this call, since PLAY follows here at once.
void SetupAndPlay(ScriptedRtspServer &server, const std::string &transport)
{
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer(transport));
  testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
}

// Queues a 461 for the next request of that method. For a SETUP this ends the attempt with the
// current transport kind, and the engine moves on to the kind with the next higher preference
// number.
void Refuse(ScriptedRtspServer &server, const std::string &method)
{
  testsupport::ExpectAndAnswer(server, method, ScriptedRtspServer::Response(461, "Unsupported Transport", ""));
}

// One row of the table: what the server answers, whether the start succeeds, and what the requests
// and the log must show afterwards.
struct NegotiationCase
{
  const char *name;
  // The lowest number is tried first: {0, 2, 1, 3} means same connection, UDP, multicast, TCP. The
  // four must differ; with {0, 1, 1, 3} the engine refuses to start and sends nothing.
  unsigned preferences[4]; // same connection, multicast, UDP, TCP
  // Runs before the server starts and queues the expected requests with their answers in the order
  // they must come.
  std::function<void(ScriptedRtspServer &)> script;
  // The expected result of Initialize. It also decides the engine state to expect, and whether
  // there must be at least one track.
  bool initialized;
  // May be nullptr when the result and the log say enough. It runs after the server has stopped,
  // so the requests include the TEARDOWN.
  std::function<void(const std::vector<ScriptedRequest> &, const NegotiationContext &)> check;
  // Each line is looked up on its own as a part of the log, so a row states neither their order
  // nor that nothing else was logged.
  std::vector<std::wstring> logLines;
};

const unsigned kDefaults[4] = {0, 2, 1, 3};
const unsigned kUdpFirst[4] = {1, 2, 0, 3};

// The lambdas capture nothing, as no server exists when the table is built; they get everything
// through their arguments. When counting the answers a row needs, remember that multicast is tried
// in its turn but sends no SETUP.
const NegotiationCase kNegotiationCases[] = {
    {"defaults_take_the_same_connection",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) { testsupport::ScriptInterleavedSession(server); },
     true,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &context) {
       // Every request names the client; PLAY and TEARDOWN go to the session's control URL ("*":
       // the Content-Base itself).
       const std::string agent = "User-Agent: " + context.userAgent + "\r\n";
       // Whole requests are compared, so the order of the headers counts too. Cseq rises by one
       // from 1 over all methods, and Session appears from PLAY on, because the SETUP answer is
       // what hands it out.
       const std::vector<std::string> expected = {
           "OPTIONS " + context.url + " RTSP/1.0\r\n" + agent + "Cseq: 1\r\n\r\n",
           "DESCRIBE " + context.url + " RTSP/1.0\r\n" + agent + "Accept: application/sdp\r\nCseq: 2\r\n\r\n",
           "SETUP " + context.url + "/trackID=0 RTSP/1.0\r\n" + agent + "Transport: RTP/AVP/TCP;interleaved=0-1\r\nCseq: 3\r\n\r\n",
           "PLAY " + context.url + "/ RTSP/1.0\r\n" + agent + "Range: npt=0-\r\nSession: 12345678\r\nCseq: 4\r\n\r\n",
           "TEARDOWN " + context.url + "/ RTSP/1.0\r\n" + agent + "Session: 12345678\r\nCseq: 5\r\n\r\n"};
       // Must stop the check on a mismatch: the loop indexes requests by the size of expected and
       // would read past the end if a request were missing.
       ASSERT_EQ(requests.size(), expected.size());
       for (size_t i = 0; i < expected.size(); i++)
         EXPECT_EQ(requests[i].text, expected[i]);
     },
     {L"trying to negotiate TCP transport on same connection"}},
    // The second track joins the session the first SETUP opened: a server that keeps one session
    // per client refuses a SETUP without it, or opens a second session.
    {"udp_second_setup_names_the_session",
     {1, 2, 0, 3},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server, {"trackID=1", "trackID=2"});
       // Two new server sockets for each SETUP, so that the tracks share no port on the server's
       // side either.
       testsupport::ExpectUdpSetup(server, server.AddUdpSocket(), server.AddUdpSocket());
       testsupport::ExpectUdpSetup(server, server.AddUdpSocket(), server.AddUdpSocket());
       testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
     },
     true,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &) {
       const auto setups = OfMethod(requests, "SETUP");
       ASSERT_EQ(setups.size(), 2u);
       EXPECT_FALSE(setups[0].HasHeader("Session"));
       EXPECT_EQ(setups[1].Header("Session"), testsupport::kScriptedSession);
       unsigned first = 0, second = 0, third = 0, fourth = 0;
       ASSERT_TRUE(setups[0].ClientPorts(first, second));
       ASSERT_TRUE(setups[1].ClientPorts(third, fourth));
       // A port pair of its own (the next free one: other tests may hold some meanwhile).
       EXPECT_GE(third, first + 2);
     },
     {L"trying to negotiate udp transport"}},
    {"refused_interleaved_then_udp",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server);
       // Refuses the same connection kind alone. No second OPTIONS or DESCRIBE is queued, because
       // the UDP attempt goes on from the description already received.
       Refuse(server, "SETUP");
       testsupport::ExpectUdpSetup(server, server.AddUdpSocket(), server.AddUdpSocket());
       testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
     },
     true,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &context) {
       const auto setups = OfMethod(requests, "SETUP");
       ASSERT_EQ(setups.size(), 2u);
       // Still the first port of the range: the refused interleaved attempt has used up no UDP
       // port. It opened no session either, so the next SETUP must not name one.
       EXPECT_EQ(setups[1].Header("Transport"), UdpTransport(context.clientPort));
       EXPECT_FALSE(setups[1].HasHeader("Session"));
     },
     {L"RTSP SETUP response status code not success: 461 (Unsupported Transport)", L"error while sending same connection TCP RTSP SETUP",
      L"trying to negotiate udp transport"}},
    {"udp_preferred",
     {1, 2, 0, 3},
     [](ScriptedRtspServer &server) { testsupport::ScriptUdpSession(server); },
     true,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &context) {
       const auto setups = OfMethod(requests, "SETUP");
       ASSERT_EQ(setups.size(), 1u);
       EXPECT_EQ(setups[0].Header("Transport"), UdpTransport(context.clientPort));
     },
     {}},
    {"tcp_preferred_answered_interleaved",
     {1, 2, 3, 0},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server);
       // The client asked for TCP with client ports, and the server offers interleaving instead.
       // That answer is accepted at once, without another SETUP.
       SetupAndPlay(server, "RTP/AVP/TCP;interleaved=0-1");
     },
     true,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &context) {
       const auto setups = OfMethod(requests, "SETUP");
       ASSERT_EQ(setups.size(), 1u);
       // What tells this kind from the same connection kind on the wire: it sends unicast and a
       // port pair where the other sends interleaved channels.
       EXPECT_EQ(setups[0].Header("Transport"), "RTP/AVP/TCP;unicast;client_port=" + std::to_string(context.clientPort) + "-" +
                                                    std::to_string(context.clientPort + 1));
     },
     {L"trying to negotiate tcp transport"}},
    {"udp_answered_interleaved_without_lower_transport",
     {1, 2, 0, 3},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server);
       // The UDP request is answered with interleaved channels but without "/TCP" in the profile.
       // The engine takes this as good and goes on to PLAY; compare udp_answer_with_tcp, where
       // "/TCP" is spelled out and the attempt fails.
       SetupAndPlay(server, "RTP/AVP;interleaved=0-1");
     },
     true,
     nullptr,
     {}},
    {"equal_preferences_refused_before_connecting",
     {0, 1, 1, 3},
     [](ScriptedRtspServer &) {},
     false,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &) { EXPECT_TRUE(requests.empty()); },
     {}},
    {"content_type_with_parameter",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       // The parameter after the semicolon is left out of the comparison. The row
       // content_type_not_sdp tests the reverse: the right type inside a parameter of text/plain
       // doesn't count.
       OptionsAndDescribe(server, {"trackID=0"}, "application/sdp; charset=utf-8");
       SetupAndPlay(server, "RTP/AVP/TCP;interleaved=0-1");
     },
     true,
     nullptr,
     {}},
    {"content_type_in_other_case",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       // Media types are compared without regard to case.
       OptionsAndDescribe(server, {"trackID=0"}, "Application/SDP");
       SetupAndPlay(server, "RTP/AVP/TCP;interleaved=0-1");
     },
     true,
     nullptr,
     {}},
    {"content_type_not_sdp",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) { OptionsAndDescribe(server, {"trackID=0"}, "text/plain; x=application/sdp"); },
     false,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &) { EXPECT_TRUE(OfMethod(requests, "SETUP").empty()); },
     {L"content type header 'text/plain; x=application/sdp' not allowed, required: 'application/sdp'",
      L"error while sending RTSP DESCRIBE"}},
    {"content_type_missing",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
       // The body is a usable description, so the missing Content-Type is the one reason for the
       // failure.
       testsupport::ExpectAndAnswer(server, "DESCRIBE", ScriptedRtspServer::Ok("", testsupport::ScriptedSdp({"trackID=0"})));
     },
     false,
     nullptr,
     {L"RTSP DESCRIBE response content type not found"}},
    {"describe_without_body",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
       // The reverse of the row before: the right type, but no body to read a description from.
       testsupport::ExpectAndAnswer(server, "DESCRIBE", ScriptedRtspServer::Ok("Content-Type: application/sdp\r\n"));
     },
     false,
     nullptr,
     {L"RTSP DESCRIBE response content length is zero"}},
    {"describe_not_found",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
       // The log holds two lines for this: the status the server gave, and the failed DESCRIBE
       // with libcurl's text for a receive error.
       testsupport::ExpectAndAnswer(server, "DESCRIBE", ScriptedRtspServer::Response(404, "Not Found", ""));
     },
     false,
     nullptr,
     {L"RTSP DESCRIBE response status code not success: 404 (Not Found)",
      L"Initialize(): error while sending RTSP DESCRIBE: Failure when receiving data from the peer"}},
    // Without Public nothing is known of the server's methods: the dialogue goes on, with a warning.
    {"options_without_public_goes_on",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       testsupport::ExpectAndAnswer(server, "OPTIONS", ScriptedRtspServer::Ok());
       testsupport::ExpectAndAnswer(server, "DESCRIBE",
                                    testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
       SetupAndPlay(server, "RTP/AVP/TCP;unicast;interleaved=0-1");
     },
     true,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &) {
       // OPTIONS, DESCRIBE, SETUP, PLAY and TEARDOWN: the missing header neither repeats nor skips
       // a step.
       ASSERT_EQ(requests.size(), 5u);
       EXPECT_EQ(requests[4].method, "TEARDOWN");
     },
     {L"[Warning] ", L"no PUBLIC RTSP OPTIONS response header, going on without knowing the server's methods"}},
    {"options_without_play",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       // PLAY is missing from the list. Unlike a missing Public header, an incomplete one ends the
       // start, before any DESCRIBE is sent.
       testsupport::ExpectAndAnswer(server, "OPTIONS", ScriptedRtspServer::Ok("Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN\r\n"));
     },
     false,
     nullptr,
     {L"not all required methods (DESCRIBE, SETUP, PLAY and TEARDOWN) defined in PUBLIC RTSP OPTIONS response header"}},
    {"two_tracks_relative_controls_under_content_base",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server, {"trackID=1", "trackID=2"});
       // Each track takes the next two channels, RTP on the even one and RTCP on the odd: 0-1 for
       // the first track, 2-3 for the second.
       testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;interleaved=0-1"));
       SetupAndPlay(server, "RTP/AVP/TCP;interleaved=2-3");
     },
     true,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &context) {
       const auto setups = OfMethod(requests, "SETUP");
       ASSERT_EQ(setups.size(), 2u);
       EXPECT_EQ(setups[0].uri, context.url + "/trackID=1");
       EXPECT_EQ(setups[1].uri, context.url + "/trackID=2");
       EXPECT_EQ(setups[0].Header("Transport"), "RTP/AVP/TCP;interleaved=0-1");
       EXPECT_EQ(setups[1].Header("Transport"), "RTP/AVP/TCP;interleaved=2-3");
       EXPECT_FALSE(setups[0].HasHeader("Session"));
       EXPECT_EQ(setups[1].Header("Session"), "12345678");
     },
     {}},
    {"absolute_control_used_unchanged",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       // Host, port and path differ from the server's, yet the SETUP arrives here: the control URL
       // goes into the request line and does not open another connection.
       OptionsAndDescribe(server, {"rtsp://127.0.0.1:9/other/stream=7"});
       SetupAndPlay(server, "RTP/AVP/TCP;interleaved=0-1");
     },
     true,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &) {
       ASSERT_EQ(OfMethod(requests, "SETUP").size(), 1u);
       EXPECT_EQ(OfMethod(requests, "SETUP")[0].uri, "rtsp://127.0.0.1:9/other/stream=7");
     },
     {}},
    {"asterisk_control_uses_the_base",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       // An asterisk stands for the base itself, so the SETUP goes to the Content-Base with its
       // slash and nothing appended.
       OptionsAndDescribe(server, {"*"});
       SetupAndPlay(server, "RTP/AVP/TCP;interleaved=0-1");
     },
     true,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &context) {
       ASSERT_EQ(OfMethod(requests, "SETUP").size(), 1u);
       EXPECT_EQ(OfMethod(requests, "SETUP")[0].uri, context.url + "/");
     },
     {}},
    {"section_without_control_fails_every_kind",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
       // The media section has no a=control line, so there is no URL to send a SETUP to. Each kind
       // is still tried in its turn and fails on its own, which the log lines show in the order of
       // the preferences.
       testsupport::ExpectAndAnswer(
           server, "DESCRIBE",
           testsupport::DescribeAnswer("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=x\r\nm=video 0 RTP/AVP 33\r\n", server.Url() + "/"));
     },
     false,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &) {
       // No SETUP means no session was opened, and without a session there is nothing to tear
       // down.
       EXPECT_TRUE(OfMethod(requests, "SETUP").empty());
       EXPECT_TRUE(OfMethod(requests, "TEARDOWN").empty());
     },
     {L"trying to negotiate TCP transport on same connection", L"trying to negotiate udp transport",
      L"trying to negotiate multicast transport", L"multicast transport not implemented", L"trying to negotiate tcp transport",
      L"Initialize(): can't negotiate any transport"}},
    {"udp_client_ports_not_as_requested",
     {1, 2, 0, 3},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server);
       // A success status is not enough: the answer must repeat the client ports asked for. The
       // two refusals after it are for the same connection and TCP kinds; multicast between them
       // sends nothing.
       testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP;unicast;client_port=1000-1001;server_port=2000-2001"));
       Refuse(server, "SETUP");
       Refuse(server, "SETUP");
     },
     false,
     nullptr,
     {L"client ports not same as requested", L"can't negotiate any transport"}},
    {"same_connection_answer_with_server_port",
     {0, 3, 1, 2},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server);
       // Interleaved channels and a server port contradict each other, so the answer is turned
       // down. The refusals that follow are for UDP and TCP, which come next with these
       // preferences.
       testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;interleaved=0-1;server_port=5000-5001"));
       Refuse(server, "SETUP");
       Refuse(server, "SETUP");
     },
     false,
     nullptr,
     {L"Initialize(): bad or not implemented transport"}},
    {"udp_answer_with_tcp",
     {1, 2, 0, 3},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server);
       // Fails the UDP attempt, although the same answer is right for the next SETUP, which is the
       // one of the same connection kind.
       testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;interleaved=0-1"));
       SetupAndPlay(server, "RTP/AVP/TCP;interleaved=0-1");
     },
     true,
     nullptr,
     {L"Initialize(): no UDP transport header"}},
    {"same_connection_answer_without_transport",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server);
       // Status 200 without a Transport header counts as a failed attempt, and UDP is next in
       // order.
       testsupport::ExpectAndAnswer(server, "SETUP", ScriptedRtspServer::Ok());
       testsupport::ExpectUdpSetup(server, server.AddUdpSocket(), server.AddUdpSocket());
       testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
     },
     true,
     nullptr,
     {L"Initialize(): no transport header in response"}},
    {"new_session_after_partial_same_connection_setup",
     {0, 2, 1, 3},
     [](ScriptedRtspServer &server) {
       OptionsAndDescribe(server, {"trackID=1", "trackID=2"});
       // The first track is set up and the second refused, which gives up the whole kind: tracks
       // of one session are not split between transports. UDP therefore begins again with the
       // first track.
       testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;interleaved=0-1", "first"));
       Refuse(server, "SETUP");
       testsupport::ExpectUdpSetup(server, server.AddUdpSocket(), server.AddUdpSocket(), "second");
       Refuse(server, "SETUP");
     },
     false,
     [](const std::vector<ScriptedRequest> &requests, const NegotiationContext &) {
       // The UDP attempt opens a session of its own and adds its second track to that one.
       const auto setups = OfMethod(requests, "SETUP");
       // At least four, not exactly: TCP is still left after the failed UDP attempt and may send a
       // SETUP that the script has no answer for.
       ASSERT_GE(setups.size(), 4u);
       EXPECT_EQ(setups[1].Header("Session"), "first");
       // Compares the beginning alone and leaves the port numbers open. The missing Session header
       // on the same request shows that "first" was dropped with the failed attempt.
       EXPECT_EQ(setups[2].Header("Transport").rfind("RTP/AVP;unicast;client_port=", 0), 0u);
       EXPECT_FALSE(setups[2].HasHeader("Session"));
       EXPECT_EQ(setups[3].Header("Session"), "second");
     },
     {L"error while sending UDP RTSP SETUP"}},
    {"multicast_first_only_logs",
     {1, 0, 2, 3},
     [](ScriptedRtspServer &server) { testsupport::ScriptInterleavedSession(server); },
     true,
     nullptr,
     {L"[Verbose] Velmora_Protocol_Rtsp: instance 'Main': Initialize(): trying to negotiate multicast transport",
      L"[Error]   Velmora_Protocol_Rtsp: instance 'Main': Initialize(): multicast transport not implemented"}},
};

class RtspNegotiation : public ::testing::TestWithParam<NegotiationCase>
{
};
} // namespace

// Plays one row from start to end: script, server, engine, teardown, then the checks. The order
// matters, as the script must be complete before the client connects and the requests must be
// final before they are checked.
TEST_P(RtspNegotiation, FollowsTheScript)
{
  const NegotiationCase &negotiation = GetParam();
  // Zero means no two neighbouring free ports were found; the checks on client_port would then
  // have nothing to compare with.
  const unsigned clientPort = testsupport::FreeUdpPortRange(2);
  ASSERT_NE(clientPort, 0u);
  ScriptedRtspServer server;
  negotiation.script(server);
  server.Start();
  std::vector<std::wstring> log;
  std::string userAgent;
  {
    // Lives in the inner block, so the engine and its connection are gone before the server is
    // stopped.
    EngineHarness harness;
    const std::wstring agent = harness.Engine().GetUserAgent();
    // Copies character by character from wide to narrow, which is right as long as the user agent
    // is plain ASCII.
    userAgent.assign(agent.begin(), agent.end());
    harness.Engine().SetSameConnectionTcpPreference(negotiation.preferences[0]);
    harness.Engine().SetMulticastPreference(negotiation.preferences[1]);
    harness.Engine().SetUdpPreference(negotiation.preferences[2]);
    harness.Engine().SetTcpPreference(negotiation.preferences[3]);
    harness.Engine().SetFirstClientPort(clientPort);

    EXPECT_EQ(harness.Initialize(server.Url()), negotiation.initialized);
    // A failed start must leave the engine in the state it had before, not somewhere in between.
    EXPECT_EQ(harness.Engine().GetCurlState(), negotiation.initialized ? CURL_STATE_INITIALIZED : CURL_STATE_CREATED);
    if (negotiation.initialized)
    {
      EXPECT_GE(harness.TrackCount(), 1u);
    }
    // Ends the session here, so that the TEARDOWN goes out while the server still runs and can
    // record it.
    harness.DestroyEngine();
    for (const std::wstring &line : negotiation.logLines)
      EXPECT_TRUE(harness.LogContains(line)) << "missing log line: " << std::string(line.begin(), line.end());
  }
  server.Stop();
  if (negotiation.check)
    negotiation.check(server.Requests(), NegotiationContext{server.Url(), clientPort, userAgent});
}

// The row's name becomes the end of the test's name, as in FollowsTheScript/udp_preferred.
// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(, RtspNegotiation, ::testing::ValuesIn(kNegotiationCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RtspNegotiationRules, ClosedPortFailsAsOptionsFailure)
{
  unsigned port = 0;
  {
    // Built just to get a port number; it is gone at the end of the block, so nothing listens
    // there when the engine connects.
    ScriptedRtspServer closed;
    port = closed.Port();
  }
  EngineHarness harness;
  EXPECT_FALSE(harness.Initialize("rtsp://127.0.0.1:" + std::to_string(port) + "/test"));
  harness.DestroyEngine();
  // The end of the line is libcurl's text for a refused connection. OPTIONS is named because it is
  // the first request of the dialogue.
  EXPECT_TRUE(harness.LogContains(L"Initialize(): error while sending RTSP OPTIONS: Couldn't connect to server"));
  EXPECT_FALSE(harness.LogContains(L"TEARDOWN"));
}

// The engine is told to start at a port that is already bound. It must move up by one port, not by
// a pair, and still give both tracks pairs that don't overlap.
TEST(RtspNegotiationRules, TakenUdpPortIsSkippedByOne)
{
  const unsigned first = testsupport::FreeUdpPortRange(2);
  ASSERT_NE(first, 0u);
  testsupport::HeldUdpPort taken(first);
  // Makes sure the port is really held; otherwise the engine could take it and the test would
  // prove nothing.
  ASSERT_EQ(taken.Port(), first);
  ScriptedRtspServer server;
  OptionsAndDescribe(server, {"trackID=1", "trackID=2"});
  testsupport::ExpectUdpSetup(server, server.AddUdpSocket(), server.AddUdpSocket());
  testsupport::ExpectUdpSetup(server, server.AddUdpSocket(), server.AddUdpSocket());
  testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer());
  server.Start();
  EngineHarness harness;
  // Both calls are needed: they swap the places of UDP and same connection in kDefaults, and two
  // equal preferences would make the engine refuse to start.
  harness.Engine().SetUdpPreference(0);
  harness.Engine().SetSameConnectionTcpPreference(1);
  harness.Engine().SetFirstClientPort(first);

  ASSERT_TRUE(harness.Initialize(server.Url()));
  // Read while the session is still running: both SETUPs were answered before Initialize returned.
  const auto setups = OfMethod(server.Requests(), "SETUP");
  ASSERT_EQ(setups.size(), 2u);
  unsigned firstTrack = 0;
  unsigned firstTrackControl = 0;
  unsigned secondTrack = 0;
  unsigned secondTrackControl = 0;
  ASSERT_TRUE(setups[0].ClientPorts(firstTrack, firstTrackControl));
  ASSERT_TRUE(setups[1].ClientPorts(secondTrack, secondTrackControl));
  // Normally first + 1 and first + 3; a port taken by someone else moves them further.
  EXPECT_GT(firstTrack, first);
  // With 6000 taken, the first track gets 6001-6002 and the second 6003-6004. The pair stays
  // together, but its RTP port may be odd.
  EXPECT_EQ(firstTrackControl, firstTrack + 1);
  EXPECT_GE(secondTrack, firstTrack + 2);
  EXPECT_EQ(harness.TrackCount(), 2u);
}
