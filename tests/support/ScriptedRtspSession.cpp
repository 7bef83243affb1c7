/*
 * Builds RTSP answers as text and queues them as steps on a scripted server, so that a client
 * under test meets a fixed conversation. The answer builders only return strings; the Expect and
 * Script functions add the steps, in the order in which the requests must arrive. The UDP SETUP
 * answer is the exception to fixed text: it is composed while the connection runs, because it must
 * repeat ports the client chooses.
 */
#include "ScriptedRtspSession.h"

namespace testsupport
{
std::string ScriptedSdp(const std::vector<std::string> &controls)
{
  std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Scripted\r\nt=0 0\r\na=control:*\r\n";
  // With no controls the SDP has only its session part and offers no track.
  for (const std::string &control : controls)
    sdp += "m=video 0 RTP/AVP 33\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:33 MP2T/90000\r\na=control:" + control + "\r\n";
  return sdp;
}

std::string OptionsAnswer()
{
  return ScriptedRtspServer::Ok("Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY\r\n");
}

std::string DescribeAnswer(const std::string &sdp, const std::string &contentBase, const std::string &contentType)
{
  std::string headers = "Content-Type: " + contentType + "\r\n";
  if (!contentBase.empty())
    headers += "Content-Base: " + contentBase + "\r\n";
  return ScriptedRtspServer::Ok(headers, sdp);
}

std::string SetupAnswer(const std::string &transport, const std::string &session)
{
  std::string headers = "Transport: " + transport + "\r\n";
  if (!session.empty())
    headers += "Session: " + session + "\r\n";
  return ScriptedRtspServer::Ok(headers);
}

std::string PlayAnswer(const std::string &session)
{
  return ScriptedRtspServer::Ok(session.empty() ? std::string() : "Session: " + session + "\r\n");
}

void ExpectAndAnswer(ScriptedRtspServer &server, const std::string &method, const std::string &answer)
{
  server.ExpectMethod(method).Reply(answer);
}

void ExpectUdpSetup(ScriptedRtspServer &server, size_t dataSocket, size_t controlSocket, const std::string &session)
{
  server.ExpectMethod("SETUP");
  // The step runs later, when a connection reaches it, so the values are captured by copy; session
  // is a reference that may be gone by then.
  server.Do([dataSocket, controlSocket, session](ScriptedConnection &connection) {
    unsigned first = 0;
    unsigned second = 0;
    if (!connection.LastRequest().ClientPorts(first, second))
    {
      connection.AddProblem("UDP SETUP without client_port:\n" + connection.LastRequest().text);
      return false;
    }
    const std::string transport = "RTP/AVP;unicast;client_port=" + std::to_string(first) + "-" + std::to_string(second) +
                                  ";server_port=" + std::to_string(connection.UdpPort(dataSocket)) + "-" +
                                  std::to_string(connection.UdpPort(controlSocket));
    std::string answer = SetupAnswer(transport, session);
    // This answer goes out through Send instead of Reply, so the sequence number is filled in
    // here. The text from SetupAnswer must contain the placeholder, or replace throws.
    const std::string placeholder = "{cseq}";
    answer.replace(answer.find(placeholder), placeholder.size(), std::to_string(connection.LastRequest().cseq));
    return connection.Send(answer);
  });
}

void ScriptInterleavedSession(ScriptedRtspServer &server, const std::string &path)
{
  ExpectAndAnswer(server, "OPTIONS", OptionsAnswer());
  // The trailing slash makes trackID=0 resolve below the path: /test/ gives /test/trackID=0, while
  // /test would give /trackID=0.
  ExpectAndAnswer(server, "DESCRIBE", DescribeAnswer(ScriptedSdp({"trackID=0"}), server.Url(path) + "/"));
  ExpectAndAnswer(server, "SETUP", SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1"));
  ExpectAndAnswer(server, "PLAY", PlayAnswer());
}

size_t ScriptUdpSession(ScriptedRtspServer &server, const std::string &path)
{
  const size_t dataSocket = server.AddUdpSocket();
  const size_t controlSocket = server.AddUdpSocket();
  ExpectAndAnswer(server, "OPTIONS", OptionsAnswer());
  ExpectAndAnswer(server, "DESCRIBE", DescribeAnswer(ScriptedSdp({"trackID=0"}), server.Url(path) + "/"));
  ExpectUdpSetup(server, dataSocket, controlSocket);
  ExpectAndAnswer(server, "PLAY", PlayAnswer());
  return dataSocket;
}
} // namespace testsupport
