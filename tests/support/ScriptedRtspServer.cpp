/*
 * Plays the server side of an RTSP session from a list of steps, on a thread of its own. Run
 * accepts a client, hands a ScriptedConnection to the steps in turn and then answers in idle mode
 * until the client closes or the server stops. Received bytes collect in the connection's pending
 * buffer, from which interleaved frames and complete requests are cut and recorded. The test's
 * thread reads those records under the lock and waits on the condition variable. UDP sockets and
 * steps have no lock, so they must be added before Start.
 */
#include "ScriptedRtspServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

namespace testsupport
{
namespace
{
// Longest single poll or sleep on the server thread, so a loop that waits sees the stopping flag
// within about 10 ms.
constexpr unsigned kSliceMs = 10;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char above 127 may be.
std::string Lower(std::string text)
{
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Strips spaces and tabs only; callers pass a piece of one line, with CR LF already cut off. Text
// made of blanks alone gives an empty string.
std::string Trim(const std::string &text)
{
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Takes a dotted IPv4 address; inet_pton resolves no host names, so "localhost" gives false. Port
// 0 leaves the choice to the system when the address is bound.
bool MakeAddress(const std::string &address, unsigned port, sockaddr_in &result)
{
  std::memset(&result, 0, sizeof(result));
  result.sin_family = AF_INET;
  result.sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, address.c_str(), &result.sin_addr) == 1;
}

// Asks the socket for the port it really got, which is how an ephemeral port becomes known after a
// bind to port 0.
unsigned LocalPort(int socket)
{
  sockaddr_in bound{};
  socklen_t length = sizeof(bound);
  if (getsockname(socket, reinterpret_cast<sockaddr *>(&bound), &length) != 0)
    return 0;
  return ntohs(bound.sin_port);
}

std::string ReplaceCseq(std::string text, unsigned cseq)
{
  const std::string placeholder = "{cseq}";
  const std::string value = std::to_string(cseq);
  // The search resumes behind the inserted number, so the loop moves forward with each
  // replacement. With cseq 7, "CSeq: {cseq}" becomes "CSeq: 7".
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}
} // namespace

// ----- ScriptedRequest -----

std::string ScriptedRequest::Header(const std::string &name) const
{
  const std::string wanted = Lower(name);
  // Starting at the first CR LF skips the request line, so a colon in the URI is not taken for a
  // header.
  size_t lineStart = this->text.find("\r\n");
  while (lineStart != std::string::npos)
  {
    lineStart += 2;
    const size_t lineEnd = this->text.find("\r\n", lineStart);
    // An empty line ends the head: lineEnd equals lineStart there, and the body behind it is not
    // searched.
    if (lineEnd == std::string::npos || lineEnd == lineStart)
      return std::string();
    const std::string line = this->text.substr(lineStart, lineEnd - lineStart);
    const size_t colon = line.find(':');
    if (colon != std::string::npos && Lower(Trim(line.substr(0, colon))) == wanted)
      return Trim(line.substr(colon + 1));
    lineStart = lineEnd;
  }
  return std::string();
}

// Tells a header with an empty value from an absent one, for which Header gives "" alike. The
// leading CR LF ties the match to a line start, so "X-CSeq:" does not count as "CSeq:". Unlike
// Header, it accepts no blank between name and colon.
bool ScriptedRequest::HasHeader(const std::string &name) const
{
  const std::string wanted = Lower(name) + ":";
  const size_t headEnd = this->text.find("\r\n\r\n");
  const std::string head = Lower(this->text.substr(0, headEnd));
  return head.find("\r\n" + wanted) != std::string::npos;
}

bool ScriptedRequest::ClientPorts(unsigned &first, unsigned &second) const
{
  const std::string transport = this->Header("Transport");
  const size_t at = transport.find("client_port=");
  if (at == std::string::npos)
    return false;
  unsigned a = 0;
  unsigned b = 0;
  // 12 is the length of "client_port=". For "client_port=5000-5001" the scan starts at "5000"; a
  // single port without the second number gives false and leaves both outputs untouched.
  if (std::sscanf(transport.c_str() + at + 12, "%u-%u", &a, &b) != 2)
    return false;
  first = a;
  second = b;
  return true;
}

// ----- ScriptedConnection -----

bool ScriptedConnection::Stopping() const
{
  return this->server.stopping;
}

// Steps add problems on the server thread while the test may be calling Problems, hence the lock.
void ScriptedConnection::AddProblem(const std::string &problem)
{
  std::lock_guard<std::mutex> guard(this->server.lock);
  this->server.problems.push_back(problem);
}

unsigned ScriptedConnection::UdpPort(size_t socketIndex) const
{
  return this->server.UdpPort(socketIndex);
}

// Waits in slices so that a stop is noticed. The deadline is checked after the poll, so even a
// time-out of 0 looks at the socket once. True may also mean that the peer hung up; the recv that
// follows finds that out.
bool ScriptedConnection::WaitReadable(unsigned timeoutMs)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!this->Stopping() && this->socket >= 0)
  {
    pollfd entry{this->socket, POLLIN, 0};
    const int ready = poll(&entry, 1, kSliceMs);
    if (ready > 0)
      return true;
    if (ready < 0 && errno != EINTR)
      return false;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
  }
  return false;
}

// True means that the buffer is empty or starts with something other than a frame, so a request
// may be parsed from there. False leaves the incomplete frame in place until more bytes arrive.
bool ScriptedConnection::TakeFrames()
{
  while (!this->pending.empty() && this->pending[0] == '$')
  {
    if (this->pending.size() < 4)
      return false;
    // The frame head is '$', the channel and a big-endian 16-bit length. Length bytes 0x01 0x02
    // give 258, so 262 bytes must be present and are removed together.
    const size_t length = (static_cast<size_t>(static_cast<uint8_t>(this->pending[2])) << 8) | static_cast<uint8_t>(this->pending[3]);
    if (this->pending.size() < 4 + length)
      return false;
    ScriptedFrame frame;
    frame.channel = static_cast<uint8_t>(this->pending[1]);
    frame.packet.assign(this->pending.begin() + 4, this->pending.begin() + 4 + static_cast<std::ptrdiff_t>(length));
    frame.received = std::chrono::steady_clock::now();
    this->pending.erase(0, 4 + length);
    this->server.RecordFrame(frame);
  }
  return true;
}

// Cuts one request from the pending bytes, or changes no request bytes and returns false until
// head and body are complete. Bytes of a following request stay in the buffer for the next call.
bool ScriptedConnection::TakeRequest(ScriptedRequest &request)
{
  if (!this->TakeFrames())
    return false;
  const size_t headEnd = this->pending.find("\r\n\r\n");
  if (headEnd == std::string::npos)
    return false;
  ScriptedRequest parsed;
  // The head alone is stored first so that Header can look up Content-Length; the text is set
  // again once the body is known to be complete.
  parsed.text = this->pending.substr(0, headEnd + 4);
  const std::string lengthText = parsed.Header("Content-Length");
  const size_t bodyLength = lengthText.empty() ? 0 : std::stoul(lengthText);
  if (this->pending.size() < headEnd + 4 + bodyLength)
    return false;
  parsed.text = this->pending.substr(0, headEnd + 4 + bodyLength);
  this->pending.erase(0, parsed.text.size());

  // Splits the first line at its first two spaces. A client's answer "RTSP/1.0 200 OK" thus gets
  // the method "RTSP/1.0", which IsResponse looks for, and "200" as its uri.
  const size_t firstSpace = parsed.text.find(' ');
  const size_t secondSpace = parsed.text.find(' ', firstSpace + 1);
  if (firstSpace != std::string::npos)
    parsed.method = parsed.text.substr(0, firstSpace);
  if (secondSpace != std::string::npos)
    parsed.uri = parsed.text.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  const std::string cseq = parsed.Header("CSeq");
  // Without a leading digit the number keeps its default of all bits set, and stoul is not called
  // on text it would throw on.
  if (!cseq.empty() && std::isdigit(static_cast<unsigned char>(cseq[0])))
    parsed.cseq = static_cast<unsigned>(std::stoul(cseq));
  parsed.received = std::chrono::steady_clock::now();
  request = parsed;
  return true;
}

bool ScriptedConnection::ReadRequest(ScriptedRequest &request, unsigned timeoutMs)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The buffer is tried before the socket, because one recv may have brought several requests and
  // the socket would then stay silent. After a time-out the partial bytes remain, so a later call
  // goes on where this one ended.
  while (!this->TakeRequest(request))
  {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline)
      return false;
    const unsigned left = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
    if (!this->WaitReadable(left))
      return false;
    char buffer[4096];
    const ssize_t count = recv(this->socket, buffer, sizeof(buffer), 0);
    if (count <= 0)
    {
      // End of stream and a read error both close the connection here, which makes IsOpen false
      // and ends the idle loop.
      this->Close();
      return false;
    }
    this->pending.append(buffer, static_cast<size_t>(count));
  }
  // LastRequest feeds the CSeq to Reply, so it is set before the waiting test is told of the
  // request.
  this->lastRequest = request;
  this->server.Record(request);
  return true;
}

bool ScriptedConnection::Send(const std::vector<uint8_t> &bytes)
{
  return this->Send(bytes.data(), bytes.size());
}

// Loops until the last byte is handed to the socket, since one send may take just a part. There is
// no time limit: a client that stops reading holds the step until the server stops.
bool ScriptedConnection::Send(const uint8_t *data, size_t size)
{
  size_t sent = 0;
  while (sent < size)
  {
    if (this->Stopping() || this->socket < 0)
      return false;
    pollfd entry{this->socket, POLLOUT, 0};
    const int ready = poll(&entry, 1, kSliceMs);
    if (ready < 0 && errno != EINTR)
      return false;
    if (ready <= 0)
      continue;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
    // process; MSG_DONTWAIT keeps a large send from blocking past a stop.
    const ssize_t count = send(this->socket, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    if (count <= 0)
      return false;
    sent += static_cast<size_t>(count);
  }
  return true;
}

bool ScriptedConnection::Send(const std::string &bytes)
{
  return this->Send(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// Cuts are offsets from the start of the text, not lengths: 10 bytes with cuts 3 and 7 go out as
// 3, 4 and 3 bytes. A cut past the end is clipped to the size. One that does not lie beyond the
// previous cut sends nothing, but its pause still takes place.
bool ScriptedConnection::SendInPieces(const std::string &bytes, const std::vector<size_t> &cuts, unsigned delayMs)
{
  size_t start = 0;
  for (const size_t cut : cuts)
  {
    const size_t end = std::min(cut, bytes.size());
    if (end > start && !this->Send(bytes.substr(start, end - start)))
      return false;
    start = std::max(start, end);
    if (!this->Pause(delayMs))
      return false;
  }
  return start >= bytes.size() || this->Send(bytes.substr(start));
}

bool ScriptedConnection::SendFrame(uint8_t channel, const std::vector<uint8_t> &packet)
{
  return this->Send(ScriptedRtspServer::Frame(channel, packet));
}

bool ScriptedConnection::SendUdp(size_t socketIndex, unsigned toPort, const std::vector<uint8_t> &datagram)
{
  if (socketIndex >= this->server.udpSockets.size())
    return false;
  sockaddr_in target{};
  if (!MakeAddress("127.0.0.1", toPort, target))
    return false;
  // A slot whose bind failed holds -1, so sendto fails and the step gets false.
  const ssize_t count = sendto(this->server.udpSockets[socketIndex], datagram.data(), datagram.size(), 0,
                               reinterpret_cast<const sockaddr *>(&target), sizeof(target));
  return count == static_cast<ssize_t>(datagram.size());
}

bool ScriptedConnection::Pause(unsigned milliseconds)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline)
  {
    if (this->Stopping())
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min<unsigned>(kSliceMs, milliseconds)));
  }
  return !this->Stopping();
}

// True without sending when the client's message is itself a response, when idle answers are off
// or when the callback returns an empty text. A callback takes precedence over the idle session.
bool ScriptedConnection::AnswerAsIdle(const ScriptedRequest &request)
{
  if (request.IsResponse() || !this->server.idleAnswers)
    return true;
  std::string answer;
  if (this->server.idleAnswer)
    answer = this->server.idleAnswer(request);
  else
    answer = ScriptedRtspServer::Ok(this->server.idleSession.empty() ? std::string() : "Session: " + this->server.idleSession + "\r\n");
  return answer.empty() || this->Send(ReplaceCseq(answer, request.cseq));
}

void ScriptedConnection::Reset()
{
  if (this->socket >= 0)
  {
    // Lingering switched on with a time of zero makes close drop unsent data and send a reset. No
    // shutdown comes first, as that would begin an orderly end.
    const linger abortive{1, 0};
    setsockopt(this->socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
    close(this->socket);
  }
  // The value -1 marks the connection closed: further sends and reads fail, and the Close that Run
  // makes at the end does nothing.
  this->socket = -1;
}

void ScriptedConnection::Close()
{
  if (this->socket >= 0)
  {
    shutdown(this->socket, SHUT_RDWR);
    close(this->socket);
  }
  this->socket = -1;
}

// ----- ScriptedRtspServer -----

ScriptedRtspServer::ScriptedRtspServer(const std::string &address) : address(address)
{
  sockaddr_in bound{};
  if (!MakeAddress(address, 0, bound))
  {
    ADD_FAILURE() << "scripted server: bad address " << address;
    // The listener is still -1 here, so Start launches no thread.
    return;
  }
  this->listener = socket(AF_INET, SOCK_STREAM, 0);
  // Up to 4 is the backlog asked for, so a client can connect before Start has run or while
  // another one is being served; it waits in the queue until AcceptClient takes it.
  if (this->listener < 0 || bind(this->listener, reinterpret_cast<sockaddr *>(&bound), sizeof(bound)) != 0 ||
      listen(this->listener, 4) != 0)
  {
    ADD_FAILURE() << "scripted server: cannot listen on " << address << ": " << std::strerror(errno);
    return;
  }
  this->port = LocalPort(this->listener);
}

ScriptedRtspServer::~ScriptedRtspServer()
{
  // The thread must be gone before its sockets are closed, as a step may still be using them. The
  // problems come last, when no step can add another.
  this->Stop();
  for (const int udp : this->udpSockets)
    close(udp);
  if (this->listener >= 0)
    close(this->listener);
  for (const std::string &problem : this->Problems())
    ADD_FAILURE() << "scripted server: " << problem;
}

std::string ScriptedRtspServer::Url(const std::string &path) const
{
  return "rtsp://" + this->address + ":" + std::to_string(this->port) + path;
}

size_t ScriptedRtspServer::AddUdpSocket(const std::string &udpAddress, unsigned udpPort)
{
  sockaddr_in bound{};
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  if (udp < 0 || !MakeAddress(udpAddress, udpPort, bound) || bind(udp, reinterpret_cast<sockaddr *>(&bound), sizeof(bound)) != 0)
  {
    ADD_FAILURE() << "scripted server: cannot bind UDP on " << udpAddress << ": " << std::strerror(errno);
    if (udp >= 0)
      close(udp);
    // A failed bind still takes a slot in both vectors, so that their indexes stay in line and the
    // indexes of later sockets match their order of adding.
    this->udpSockets.push_back(-1);
    this->udpPorts.push_back(0);
    return this->udpSockets.size() - 1;
  }
  this->udpSockets.push_back(udp);
  this->udpPorts.push_back(LocalPort(udp));
  return this->udpSockets.size() - 1;
}

unsigned ScriptedRtspServer::UdpPort(size_t index) const
{
  return index < this->udpPorts.size() ? this->udpPorts[index] : 0;
}

// Returns the server so that builder calls can be chained. The thread walks this vector without a
// lock, so steps belong before Start.
ScriptedRtspServer &ScriptedRtspServer::Do(Step step)
{
  this->steps.push_back(std::move(step));
  return *this;
}

ScriptedRtspServer &ScriptedRtspServer::ExpectMethod(const std::string &method, const std::string &uri)
{
  // The captures are copies, since the step runs after this call has returned. A missing request
  // ends the script, and is a problem unless the server is stopping; a wrong method or URI is
  // noted and the script goes on, so the client still gets its answer.
  return this->Do([method, uri](ScriptedConnection &connection) {
    ScriptedRequest request;
    if (!connection.ReadRequest(request))
    {
      if (!connection.Stopping())
        connection.AddProblem("no " + method + " request arrived");
      return false;
    }
    if (request.method != method)
      connection.AddProblem("expected " + method + ", got:\n" + request.text);
    if (!uri.empty() && request.uri != uri)
      connection.AddProblem("expected " + method + " " + uri + ", got:\n" + request.text);
    return true;
  });
}

ScriptedRtspServer &ScriptedRtspServer::ExpectText(const std::string &text)
{
  return this->Do([text](ScriptedConnection &connection) {
    ScriptedRequest request;
    if (!connection.ReadRequest(request))
    {
      if (!connection.Stopping())
        connection.AddProblem("no request arrived; expected:\n" + text);
      return false;
    }
    if (request.text != text)
      connection.AddProblem("expected request:\n" + text + "\ngot:\n" + request.text);
    return true;
  });
}

ScriptedRtspServer &ScriptedRtspServer::Reply(const std::string &text)
{
  return this->Do([text](ScriptedConnection &connection) {
    // The placeholder is filled when the step runs, because the CSeq is unknown while the script
    // is being built.
    return connection.Send(ReplaceCseq(text, connection.LastRequest().cseq));
  });
}

ScriptedRtspServer &ScriptedRtspServer::ReplyInPieces(const std::string &text, const std::vector<size_t> &cuts, unsigned delayMs)
{
  return this->Do([text, cuts, delayMs](ScriptedConnection &connection) {
    // Cuts count in the text after the replacement. With CSeq 3, the six characters of "{cseq}"
    // shrink to one, so what follows lies 5 bytes earlier than in the template.
    return connection.SendInPieces(ReplaceCseq(text, connection.LastRequest().cseq), cuts, delayMs);
  });
}

ScriptedRtspServer &ScriptedRtspServer::SendBytes(const std::vector<uint8_t> &bytes)
{
  return this->Do([bytes](ScriptedConnection &connection) { return connection.Send(bytes); });
}

ScriptedRtspServer &ScriptedRtspServer::Pause(unsigned milliseconds)
{
  return this->Do([milliseconds](ScriptedConnection &connection) { return connection.Pause(milliseconds); });
}

ScriptedRtspServer &ScriptedRtspServer::CloseConnection()
{
  return this->Do([](ScriptedConnection &connection) {
    connection.Close();
    // Returning true lets later steps run, for instance a pause; a step that sends or reads after
    // this one fails.
    return true;
  });
}

ScriptedRtspServer &ScriptedRtspServer::SkipUntil(const std::string &method)
{
  return this->Do([method](ScriptedConnection &connection) {
    ScriptedRequest request;
    // The time-out starts anew for each request read. The one looked for is left unanswered, so a
    // Reply should follow; the client's own responses are passed over in silence.
    while (connection.ReadRequest(request))
    {
      if (request.method == method)
        return true;
      if (!request.IsResponse())
        connection.Send(ReplaceCseq(Ok(), request.cseq));
    }
    if (!connection.Stopping())
      connection.AddProblem("no " + method + " request arrived");
    return false;
  });
}

void ScriptedRtspServer::Start()
{
  // A second Start while the thread is joinable does nothing. Since stopping is not set back, a
  // Start after Stop gives a thread that returns at once.
  if (this->listener < 0 || this->thread.joinable())
    return;
  this->thread = std::thread([this] { this->Run(); });
}

void ScriptedRtspServer::Stop()
{
  // The flag must be set before the join, because it is what makes the waiting loops on the server
  // thread return.
  this->stopping = true;
  if (this->thread.joinable())
    this->thread.join();
  this->changed.notify_all();
}

// Polls in slices because a blocking accept would not notice the stopping flag, and the join in
// Stop would hang without a client.
int ScriptedRtspServer::AcceptClient()
{
  while (!this->stopping)
  {
    pollfd entry{this->listener, POLLIN, 0};
    const int ready = poll(&entry, 1, kSliceMs);
    if (ready < 0 && errno != EINTR)
      return -1;
    if (ready > 0)
      return accept(this->listener, nullptr, nullptr);
  }
  return -1;
}

void ScriptedRtspServer::Run()
{
  // Clients are served one after the other; the next is accepted once the idle phase of the
  // current one has ended.
  while (!this->stopping && this->connectionsServed < this->connections)
  {
    const int client = this->AcceptClient();
    if (client < 0)
      return;
    this->connected = true;
    this->connectionsServed++;
    ScriptedConnection connection(*this, client);
    // A step that returns false ends the script but not the connection, which goes on to the idle
    // phase.
    for (const Step &step : this->steps)
      if (this->stopping || !step(connection))
        break;
    {
      // The flag is atomic, yet it is set under the lock: otherwise a waiter could test it, miss
      // the change and the wake-up, and sleep until its time-out. A script cut short by a failed
      // step counts as done too; one interrupted by Stop does not.
      std::lock_guard<std::mutex> guard(this->lock);
      this->scriptDone = !this->stopping;
    }
    this->changed.notify_all();
    this->RunIdle(connection);
    connection.Close();
  }
}

void ScriptedRtspServer::RunIdle(ScriptedConnection &connection)
{
  ScriptedRequest request;
  while (!this->stopping && connection.IsOpen())
    if (connection.ReadRequest(request, 100))
      connection.AnswerAsIdle(request);
}

void ScriptedRtspServer::Record(const ScriptedRequest &request)
{
  {
    std::lock_guard<std::mutex> guard(this->lock);
    this->requests.push_back(request);
  }
  // Notifying after the lock is released lets the woken thread take it at once.
  this->changed.notify_all();
}

// No wake-up is sent, as the two wait conditions look at the script flag and the request count,
// not at frames.
void ScriptedRtspServer::RecordFrame(const ScriptedFrame &frame)
{
  std::lock_guard<std::mutex> guard(this->lock);
  this->frames.push_back(frame);
}

std::vector<ScriptedFrame> ScriptedRtspServer::ClientFrames() const
{
  std::lock_guard<std::mutex> guard(this->lock);
  return this->frames;
}

// Runs on the caller's thread with one poll over the full time-out, so a stop of the server does
// not shorten it.
bool ScriptedRtspServer::ReceiveUdp(size_t index, std::vector<uint8_t> &datagram, unsigned &fromPort, unsigned timeoutMs)
{
  if (index >= this->udpSockets.size() || this->udpSockets[index] < 0)
    return false;
  pollfd entry{this->udpSockets[index], POLLIN, 0};
  if (poll(&entry, 1, static_cast<int>(timeoutMs)) <= 0)
    return false;
  uint8_t buffer[65536];
  sockaddr_storage sender = {};
  socklen_t senderLength = sizeof(sender);
  // MSG_DONTWAIT covers a datagram that is gone again after poll reported it; the call then fails
  // instead of blocking. An empty datagram has count 0 and is a success.
  const ssize_t count = recvfrom(this->udpSockets[index], buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&sender), &senderLength);
  if (count < 0)
    return false;
  datagram.assign(buffer, buffer + count);
  fromPort = (sender.ss_family == AF_INET) ? ntohs(reinterpret_cast<const sockaddr_in *>(&sender)->sin_port)
                                           : ntohs(reinterpret_cast<const sockaddr_in6 *>(&sender)->sin6_port);
  return true;
}

bool ScriptedRtspServer::WaitScriptDone(unsigned timeoutMs)
{
  std::unique_lock<std::mutex> guard(this->lock);
  return this->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return this->scriptDone.load(); });
}

bool ScriptedRtspServer::WaitForRequests(size_t count, unsigned timeoutMs)
{
  std::unique_lock<std::mutex> guard(this->lock);
  // Recorded responses of the client count as well. The condition is tested before sleeping, so
  // requests that came earlier are enough.
  return this->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this, count] { return this->requests.size() >= count; });
}

std::vector<ScriptedRequest> ScriptedRtspServer::Requests() const
{
  std::lock_guard<std::mutex> guard(this->lock);
  return this->requests;
}

std::vector<std::string> ScriptedRtspServer::Methods() const
{
  std::vector<std::string> methods;
  // Works on the copy from Requests, so the lock is not held here. A response of the client
  // appears as "RTSP/1.0".
  for (const ScriptedRequest &request : this->Requests())
    methods.push_back(request.method);
  return methods;
}

std::vector<std::string> ScriptedRtspServer::Problems() const
{
  std::lock_guard<std::mutex> guard(this->lock);
  return this->problems;
}

std::string ScriptedRtspServer::Response(unsigned status, const std::string &reason, const std::string &headers, const std::string &body)
{
  // The placeholder stays in the text until Reply or the idle answer fills it; SendBytes would
  // send it as it is.
  std::string text = "RTSP/1.0 " + std::to_string(status) + " " + reason + "\r\nCSeq: {cseq}\r\n" + headers;
  if (!body.empty())
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

std::string ScriptedRtspServer::Ok(const std::string &headers, const std::string &body)
{
  return Response(200, "OK", headers, body);
}

std::vector<uint8_t> ScriptedRtspServer::RtpPacket(uint8_t payloadType, uint16_t sequence, uint32_t timestamp, uint32_t ssrc,
                                                   const std::vector<uint8_t> &payload, bool marker)
{
  // 0x80 is version 2 without padding, extension or contributing sources. The second byte joins
  // marker and type: type 96 with the marker gives 0xE0. The numbers follow in network byte order,
  // so sequence 0x1234 becomes 0x12, 0x34.
  std::vector<uint8_t> packet = {0x80,
                                 static_cast<uint8_t>((marker ? 0x80 : 0x00) | (payloadType & 0x7F)),
                                 static_cast<uint8_t>(sequence >> 8),
                                 static_cast<uint8_t>(sequence),
                                 static_cast<uint8_t>(timestamp >> 24),
                                 static_cast<uint8_t>(timestamp >> 16),
                                 static_cast<uint8_t>(timestamp >> 8),
                                 static_cast<uint8_t>(timestamp),
                                 static_cast<uint8_t>(ssrc >> 24),
                                 static_cast<uint8_t>(ssrc >> 16),
                                 static_cast<uint8_t>(ssrc >> 8),
                                 static_cast<uint8_t>(ssrc)};
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

std::vector<uint8_t> ScriptedRtspServer::RtcpReceiverReport(uint32_t ssrc)
{
  // 201 is the receiver report type. The length field counts 32-bit words less one: 8 octets are 2
  // words, so it holds 1.
  return {0x80, 201, 0, 1, static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
          static_cast<uint8_t>(ssrc)};
}

std::vector<uint8_t> ScriptedRtspServer::RtcpGoodbye(const std::vector<uint32_t> &ssrcs, const std::string &reason)
{
  // The low five bits of the first byte hold the source count, so at most 31 sources fit. 203 is
  // the goodbye type; the two zeros are filled in below.
  std::vector<uint8_t> packet = {static_cast<uint8_t>(0x80 | ssrcs.size()), 203, 0, 0};
  for (const uint32_t ssrc : ssrcs)
    packet.insert(packet.end(), {static_cast<uint8_t>(ssrc >> 24), static_cast<uint8_t>(ssrc >> 16), static_cast<uint8_t>(ssrc >> 8),
                                 static_cast<uint8_t>(ssrc)});
  if (!reason.empty())
  {
    packet.push_back(static_cast<uint8_t>(reason.size()));
    packet.insert(packet.end(), reason.begin(), reason.end());
    // The length is given in whole 32-bit words, so the reason is padded with zeros. One source
    // and "done" make 4 + 4 + 1 + 4 = 13 octets, padded to 16, and the length field becomes 3.
    while (packet.size() % 4 != 0)
      packet.push_back(0);
  }
  const size_t words = packet.size() / 4 - 1;
  packet[2] = static_cast<uint8_t>(words >> 8);
  packet[3] = static_cast<uint8_t>(words);
  return packet;
}

std::vector<uint8_t> ScriptedRtspServer::Frame(uint8_t channel, const std::vector<uint8_t> &packet)
{
  // The length field has 16 bits, so a packet may hold up to 65535 bytes.
  std::vector<uint8_t> frame = {'$', channel, static_cast<uint8_t>(packet.size() >> 8), static_cast<uint8_t>(packet.size())};
  frame.insert(frame.end(), packet.begin(), packet.end());
  return frame;
}

std::vector<uint8_t> ScriptedRtspServer::CountingBytes(size_t count, uint32_t seed)
{
  std::vector<uint8_t> bytes(count);
  // Unsigned arithmetic wraps modulo 2^32, so the same seed gives the same bytes on any platform
  // and a test can build its expected payload again.
  uint32_t value = seed * 2654435761u;
  for (size_t i = 0; i < count; i++)
  {
    value = value * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after short
    // periods.
    bytes[i] = static_cast<uint8_t>(value >> 16);
  }
  return bytes;
}
} // namespace testsupport
