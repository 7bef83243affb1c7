#pragma once

// A real RTSP server for end-to-end tests: tools/rtsp-test-server.py (GStreamer's RTSP server)
// started in its own process group on 127.0.0.1 and a free port, and stopped (the whole group)
// when the object goes, also when the test fails.

#include "TestSupport.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport
{
struct GstRtspServerOptions
{
  std::string mount = "/test";
  std::string launch;     // empty: the script's live MPEG-TS test stream
  std::string file;       // a transport-stream file to serve instead, paced by its PCR
  int sessionTimeout = 0; // seconds; 0: the server's default
  std::string transports; // comma list of udp, tcp, multicast; empty: all
  std::string auth;       // basic, digest or both: clients must give user and password; empty: none
  std::string user;
  std::string password;
  std::string query;      // query string of the URL (without "?"); empty: none
};

class GstRtspServer
{
public:
  // True when Debian's /usr/bin/python3 can run GStreamer's RTSP server with the elements of the
  // test stream; otherwise false with what is missing, for the skip message.
  static bool Available(std::string &missing);

  explicit GstRtspServer(const GstRtspServerOptions &options = GstRtspServerOptions());
  ~GstRtspServer();
  GstRtspServer(const GstRtspServer &) = delete;
  GstRtspServer &operator=(const GstRtspServer &) = delete;

  // Whether the server printed its READY line in time; otherwise Error() says why.
  bool Started() const { return !this->url.empty(); }
  const std::string &Error() const { return this->error; }
  const std::string &Url() const { return this->url; }
  // The server's event lines so far ("REQUEST TEARDOWN rtsp://...", ...).
  std::vector<std::string> Events() const;
  bool HasEvent(const std::string &prefix) const;
  // Waits until an event line starting with the prefix appears; false after the timeout.
  bool WaitForEvent(const std::string &prefix, std::chrono::milliseconds timeout) const;
  // SIGTERM to the group, a bounded wait, then SIGKILL. Safe to call twice.
  void Stop();

private:
  bool Spawn(const GstRtspServerOptions &options);
  bool WaitForReady(std::chrono::milliseconds timeout);

  TemporaryFolder folder;
  std::string eventsPath;
  std::string errorsPath;
  pid_t pid = -1;
  std::string url;
  std::string error;
};
} // namespace testsupport
