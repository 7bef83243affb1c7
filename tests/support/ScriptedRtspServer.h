#pragma once

// An RTSP server for tests, on loopback, in a thread of its own. It accepts one connection and
// runs a script of steps: read a request and check its text, answer with scripted bytes (whole, in
// pieces, with pauses), send interleaved frames, send UDP datagrams from chosen local ports, stop
// answering, close. Everything it receives is recorded. When the script is over it goes on reading
// and answers every further request with a plain "200 OK" (unless told not to, or told how), so
// that a client's keep-alive requests and closing TEARDOWN are recorded and answered. What the
// client sends that is a response (its answers to the server's own requests) is recorded too, and
// never answered. The destructor stops the thread and closes every socket,
// and reports every check that failed as a test failure.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
// One request as the server received it.
struct ScriptedRequest
{
  std::string text; // the whole request: request line, headers, empty line, body
  std::string method;
  std::string uri;
  unsigned cseq = 0xFFFFFFFFu; // the "CSeq" header's number (any case of the name), none: all bits set
  std::chrono::steady_clock::time_point received; // when the server had all of it

  // A response of the client ("RTSP/1.0 200 OK ..."), not a request: method holds "RTSP/1.0".
  bool IsResponse() const { return this->method.rfind("RTSP/", 0) == 0; }

  // The value of the first header of that name (compared ignoring case), trimmed; "" when absent.
  std::string Header(const std::string &name) const;
  bool HasHeader(const std::string &name) const;
  // The two numbers of "client_port=a-b" in the Transport header; false when absent.
  bool ClientPorts(unsigned &first, unsigned &second) const;
};

// An interleaved frame the client sent on the connection (its RTCP reports): kept apart from the
// requests, so that a request read after it is the request alone.
struct ScriptedFrame
{
  unsigned channel = 0;
  std::vector<uint8_t> packet;
  std::chrono::steady_clock::time_point received;
};

class ScriptedRtspServer;

// What a script step can do. Runs on the server thread; every call returns early (false) once the
// server is stopping.
class ScriptedConnection
{
public:
  // Reads one complete request (head and a Content-Length body). False on close, stop or time-out.
  bool ReadRequest(ScriptedRequest &request, unsigned timeoutMs = 15000);
  bool Send(const uint8_t *data, size_t size);
  bool Send(const std::string &bytes);
  bool Send(const std::vector<uint8_t> &bytes);
  // Sends the bytes cut at the given offsets, pausing delayMs between the pieces.
  bool SendInPieces(const std::string &bytes, const std::vector<size_t> &cuts, unsigned delayMs);
  bool SendFrame(uint8_t channel, const std::vector<uint8_t> &packet);
  // Sends one datagram from the server's UDP socket number `socketIndex` to 127.0.0.1:toPort.
  bool SendUdp(size_t socketIndex, unsigned toPort, const std::vector<uint8_t> &datagram);
  // Sleeps, ending early when the server stops; false when it stopped.
  bool Pause(unsigned milliseconds);
  // Answers the request as the server does after the script (see SetIdleAnswer).
  bool AnswerAsIdle(const ScriptedRequest &request);
  // Closes the connection; later sends fail.
  void Close();
  // Closes the connection abortively: the client's next read fails with a reset, not an end.
  void Reset();
  bool Stopping() const;
  bool IsOpen() const { return this->socket >= 0; }

  // The last request read, and the script's problems list (a failed check adds a line).
  const ScriptedRequest &LastRequest() const { return this->lastRequest; }
  void AddProblem(const std::string &problem);
  unsigned UdpPort(size_t socketIndex) const;

private:
  friend class ScriptedRtspServer;
  ScriptedConnection(ScriptedRtspServer &server, int socket) : server(server), socket(socket) {}
  bool WaitReadable(unsigned timeoutMs);
  bool TakeRequest(ScriptedRequest &request);
  // Takes the client's interleaved frames at the head of what was read; false while one is
  // incomplete.
  bool TakeFrames();

  ScriptedRtspServer &server;
  int socket;
  std::string pending;
  ScriptedRequest lastRequest;
};

class ScriptedRtspServer
{
public:
  using Step = std::function<bool(ScriptedConnection &)>;

  // Listens on address:0 (an ephemeral port). Call the script builders, then Start().
  explicit ScriptedRtspServer(const std::string &address = "127.0.0.1");
  ~ScriptedRtspServer();
  ScriptedRtspServer(const ScriptedRtspServer &) = delete;
  ScriptedRtspServer &operator=(const ScriptedRtspServer &) = delete;

  unsigned Port() const { return this->port; }
  const std::string &Address() const { return this->address; }
  // "rtsp://address:port" followed by the path.
  std::string Url(const std::string &path = "/test") const;

  // A UDP socket bound to address:port (0: an ephemeral port) for sending datagrams; answers its
  // index. Before Start().
  size_t AddUdpSocket(const std::string &udpAddress = "127.0.0.1", unsigned udpPort = 0);
  unsigned UdpPort(size_t index) const;

  // Script builders; the steps run in order once a client connected. A step that answers false
  // ends the script.
  ScriptedRtspServer &Do(Step step);
  // Reads a request and checks that its method is `method` (and, when given, its URI).
  ScriptedRtspServer &ExpectMethod(const std::string &method, const std::string &uri = std::string());
  // Reads a request and checks that its text is exactly `text`.
  ScriptedRtspServer &ExpectText(const std::string &text);
  // Sends bytes in which every "{cseq}" is replaced by the CSeq of the last request.
  ScriptedRtspServer &Reply(const std::string &text);
  ScriptedRtspServer &ReplyInPieces(const std::string &text, const std::vector<size_t> &cuts, unsigned delayMs);
  ScriptedRtspServer &SendBytes(const std::vector<uint8_t> &bytes);
  ScriptedRtspServer &Pause(unsigned milliseconds);
  ScriptedRtspServer &CloseConnection();
  // Reads requests until one with this method arrives (others are answered with 200 OK), then
  // leaves it as the last request.
  ScriptedRtspServer &SkipUntil(const std::string &method);

  // After the script: answer every further request (default), with this Session header if set.
  void SetIdleAnswers(bool answer) { this->idleAnswers = answer; }
  void SetIdleSession(const std::string &session) { this->idleSession = session; }
  // After the script: the answer to each request ("{cseq}" filled in); an empty text answers
  // nothing. Runs on the server thread. Before Start().
  using Answer = std::function<std::string(const ScriptedRequest &)>;
  void SetIdleAnswer(Answer answer) { this->idleAnswer = std::move(answer); }
  // Runs the whole script again for every further connection, up to `connections` in all (the
  // default 1 serves one client); for a client that reconnects to the same server.
  void SetConnections(unsigned connections) { this->connections = connections; }
  unsigned ConnectionsServed() const { return this->connectionsServed; }

  void Start();
  // Stops the thread and closes the connection (the destructor does it too).
  void Stop();

  // Waits until the script has run to its end (true) or the time is over (false).
  bool WaitScriptDone(unsigned timeoutMs = 15000);
  // Waits until at least `count` requests were received.
  bool WaitForRequests(size_t count, unsigned timeoutMs = 15000);
  std::vector<ScriptedRequest> Requests() const;
  // The interleaved frames the client sent, in order.
  std::vector<ScriptedFrame> ClientFrames() const;
  // Waits up to timeoutMs for a datagram on the UDP socket `index` (from any sender); false when
  // none came. May be called from the test's thread while the script runs.
  bool ReceiveUdp(size_t index, std::vector<uint8_t> &datagram, unsigned &fromPort, unsigned timeoutMs);
  std::vector<std::string> Methods() const;
  std::vector<std::string> Problems() const;
  bool ScriptDone() const { return this->scriptDone; }
  bool Connected() const { return this->connected; }

  // Bytes of a response: status line, "CSeq: {cseq}", the extra header lines (each ending in CR LF),
  // "Content-Length" when there is a body, the empty line and the body.
  static std::string Response(unsigned status, const std::string &reason, const std::string &headers,
                              const std::string &body = std::string());
  static std::string Ok(const std::string &headers = std::string(), const std::string &body = std::string());

  // Packet builders. An RTP packet with version 2 and a 12-octet header.
  static std::vector<uint8_t> RtpPacket(uint8_t payloadType, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
                                        const std::vector<uint8_t> &payload, bool marker = false);
  // An RTCP receiver report without report blocks (8 octets).
  static std::vector<uint8_t> RtcpReceiverReport(uint32_t ssrc);
  // An RTCP goodbye for the sources, with the reason when it is not empty.
  static std::vector<uint8_t> RtcpGoodbye(const std::vector<uint32_t> &ssrcs, const std::string &reason = std::string());
  static std::vector<uint8_t> Frame(uint8_t channel, const std::vector<uint8_t> &packet);
  // `count` pseudo-random payload bytes from `seed`: any loss, duplicate or reordering shows.
  static std::vector<uint8_t> CountingBytes(size_t count, uint32_t seed);

private:
  friend class ScriptedConnection;
  void Run();
  void RunIdle(ScriptedConnection &connection);
  void Record(const ScriptedRequest &request);
  void RecordFrame(const ScriptedFrame &frame);
  int AcceptClient();

  std::string address;
  unsigned port = 0;
  int listener = -1;
  std::vector<int> udpSockets;
  std::vector<unsigned> udpPorts;
  std::vector<Step> steps;
  bool idleAnswers = true;
  std::string idleSession;
  Answer idleAnswer;

  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> scriptDone{false};
  std::atomic<bool> connected{false};
  unsigned connections = 1;
  std::atomic<unsigned> connectionsServed{0};
  mutable std::mutex lock;
  std::condition_variable changed;
  std::vector<ScriptedRequest> requests;
  std::vector<ScriptedFrame> frames;
  std::vector<std::string> problems;
};
} // namespace testsupport
