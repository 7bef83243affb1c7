#pragma once

// A TCP server on 127.0.0.1 and an ephemeral port for the curl tests. Its thread accepts one
// connection after another and runs the handler on each; the destructor stops and joins it, so no
// test leaves a thread or socket behind. Handlers watch the stop flag (they poll with short
// time-outs).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace curltest
{
class CLoopbackTcpServer
{
public:
  using Handler = std::function<void(int client, const std::atomic<bool> &stop)>;

  explicit CLoopbackTcpServer(Handler handler) : handler(std::move(handler))
  {
    this->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (this->listener < 0 || bind(this->listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 ||
        listen(this->listener, 8) != 0 || getsockname(this->listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
      return;
    this->port = ntohs(address.sin_port);
    this->thread = std::thread([this] { this->Run(); });
  }

  ~CLoopbackTcpServer()
  {
    this->stop = true;
    if (this->thread.joinable())
      this->thread.join();
    if (this->listener >= 0)
      close(this->listener);
  }

  CLoopbackTcpServer(const CLoopbackTcpServer &) = delete;
  CLoopbackTcpServer &operator=(const CLoopbackTcpServer &) = delete;

  unsigned Port() const { return this->port; }
  std::wstring Url() const { return L"http://127.0.0.1:" + std::to_wstring(this->port) + L"/"; }
  unsigned Accepted() const { return this->accepted; }

private:
  void Run()
  {
    while (!this->stop)
    {
      pollfd entry{this->listener, POLLIN, 0};
      if (poll(&entry, 1, 10) <= 0)
        continue;
      const int client = accept4(this->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0)
        continue;
      this->accepted++;
      this->handler(client, this->stop);
      close(client);
    }
  }

  Handler handler;
  int listener = -1;
  unsigned port = 0;
  std::atomic<bool> stop{false};
  std::atomic<unsigned> accepted{0};
  std::thread thread;
};

// Waits (10 ms steps) until the descriptor is readable; false when stopped first.
inline bool WaitReadable(int descriptor, const std::atomic<bool> &stop)
{
  while (!stop)
  {
    pollfd entry{descriptor, POLLIN, 0};
    if (poll(&entry, 1, 10) > 0)
      return true;
  }
  return false;
}

// Reads an HTTP request head (up to the empty line); false when stopped or closed first.
inline bool ReadRequestHead(int client, const std::atomic<bool> &stop)
{
  std::string head;
  char chunk[1024];
  while (head.find("\r\n\r\n") == std::string::npos)
  {
    if (!WaitReadable(client, stop))
      return false;
    const ssize_t count = recv(client, chunk, sizeof(chunk), 0);
    if (count <= 0)
      return false;
    head.append(chunk, static_cast<size_t>(count));
  }
  return true;
}

inline bool SendAll(int client, const std::string &bytes, const std::atomic<bool> &stop)
{
  size_t done = 0;
  while (done < bytes.size() && !stop)
  {
    pollfd entry{client, POLLOUT, 0};
    if (poll(&entry, 1, 10) <= 0)
      continue;
    const ssize_t count = send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (count <= 0)
      return false;
    done += static_cast<size_t>(count);
  }
  return done == bytes.size();
}

// Holds the connection open without reading or answering until the server stops.
inline void HoldUntilStopped(int, const std::atomic<bool> &stop)
{
  while (!stop)
    usleep(5000);
}
} // namespace curltest
