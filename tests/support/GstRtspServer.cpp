/*
 * Runs a Python RTSP server script as a child process and follows it through two files: standard
 * output is its event log, standard error supplies the text for error messages. The constructor
 * spawns the child and polls the log for the READY line, which carries the URL; if that fails, the
 * child is stopped and the error kept. Event queries read the log afresh, so they also work after
 * the server has stopped. Stopping ends the whole process group before the leader is reaped, and a
 * pid of -1 means that there is no child to signal.
 */
#include "GstRtspServer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

extern char **environ;

namespace testsupport
{
namespace
{
const char *const kPython = "/usr/bin/python3";
constexpr std::chrono::milliseconds kReadyTimeout(20000);
constexpr std::chrono::milliseconds kStopTimeout(5000);
constexpr std::chrono::milliseconds kPoll(20);

// Prints the names of the missing elements and exits with 1 if there are some. A failed import or
// version requirement also ends Python with a non-zero status, and its traceback then becomes the
// text that Available reports.
const char *const kProbe = "import gi\n"
                           "gi.require_version('Gst', '1.0')\n"
                           "gi.require_version('GstRtspServer', '1.0')\n"
                           "from gi.repository import Gst, GstRtspServer\n"
                           "Gst.init(None)\n"
                           "missing = [n for n in ('videotestsrc', 'x264enc', 'mpegtsmux', 'rtpmp2tpay', 'tsparse')\n"
                           "           if Gst.ElementFactory.find(n) is None]\n"
                           "print(' '.join(missing))\n"
                           "raise SystemExit(1 if missing else 0)\n";

// Runs the program with stdout and stderr into the file; its exit status, or -1.
int RunToFile(const std::vector<std::string> &arguments, const std::string &outputPath)
{
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so standard error becomes a copy of the already
  // redirected output. Both share one file offset and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<char *> argv;
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
    return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR)
  {
  }
  // A child ended by a signal has no exit status and gives -1, like one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the process has ended, leaving it unreaped.
bool LeaderExited(pid_t pid)
{
  // A return of 0 alone does not mean that the process ended, because WNOHANG gives the same for a
  // running one; si_pid stays 0 then.
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

std::string Trimmed(std::string text)
{
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}
} // namespace

bool GstRtspServer::Available(std::string &missing)
{
  // The probe starts a Python interpreter, so its answer is kept for the life of this process: -1
  // is not probed yet, 0 unavailable, 1 available. Packages installed meanwhile are not noticed.
  static int cached = -1;
  static std::string cachedMissing;
  if (cached < 0)
  {
    if (access(kPython, X_OK) != 0)
    {
      cached = 0;
      cachedMissing = std::string(kPython) + " (Debian's python3)";
    }
    else
    {
      TemporaryFolder probeFolder;
      const std::string output = probeFolder.Path() + "/probe.txt";
      const int status = RunToFile({kPython, "-c", kProbe}, output);
      cached = (status == 0) ? 1 : 0;
      const std::string said = Trimmed(ReadFileText(output));
      // This text is built after a successful probe too, so it means something only together with
      // a false answer.
      cachedMissing = "GStreamer RTSP server for " + std::string(kPython) +
                      " (packages python3-gi, python3-gst-1.0, gir1.2-gst-rtsp-server-1.0, "
                      "gstreamer1.0-plugins-*): " + (said.empty() ? "not found" : said);
    }
  }
  missing = cachedMissing;
  return cached == 1;
}

GstRtspServer::GstRtspServer(const GstRtspServerOptions &options)
{
  this->eventsPath = this->folder.Path() + "/events.txt";
  this->errorsPath = this->folder.Path() + "/errors.txt";
  if (!this->Spawn(options))
    return;
  // Stop leaves the error text alone, so Error() still gives the reason after the child is gone.
  if (!this->WaitForReady(kReadyTimeout))
    this->Stop();
}

GstRtspServer::~GstRtspServer()
{
  this->Stop();
}

bool GstRtspServer::Spawn(const GstRtspServerOptions &options)
{
  // The source folder macro must expand to a string literal, since it is joined to the script path
  // at compile time. Port 0 leaves the choice of port to the server side, and the test learns the
  // result from the READY line.
  std::vector<std::string> arguments = {kPython, VELMORA_SOURCE_DIR "/tools/rtsp-test-server.py", "--port", "0",
                                        "--mount", options.mount};
  if (!options.launch.empty())
    arguments.insert(arguments.end(), {"--launch", options.launch});
  if (!options.file.empty())
    arguments.insert(arguments.end(), {"--file", options.file});
  if (options.sessionTimeout > 0)
    arguments.insert(arguments.end(), {"--session-timeout", std::to_string(options.sessionTimeout)});
  if (!options.transports.empty())
    arguments.insert(arguments.end(), {"--transports", options.transports});
  // User and password are passed only along with an authentication scheme; set alone, they have no
  // effect.
  if (!options.auth.empty())
    arguments.insert(arguments.end(), {"--auth", options.auth, "--user", options.user, "--password", options.password});
  if (!options.query.empty())
    arguments.insert(arguments.end(), {"--query", options.query});

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, this->eventsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, this->errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<char *> argv;
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&this->pid, kPython, &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0)
  {
    // After a failed spawn the content of pid is unspecified; -1 makes Stop return without
    // signalling anything. posix_spawn returns the error number itself, so errno is not consulted.
    this->pid = -1;
    this->error = "cannot start " + std::string(kPython) + ": " + std::strerror(spawned);
    return false;
  }
  return true;
}

bool GstRtspServer::WaitForReady(std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline)
  {
    // The log is searched before the exit check, so a server whose READY line is already there
    // counts as started even if it has ended since.
    for (const std::string &line : this->Events())
    {
      if (line.rfind("READY ", 0) == 0)
      {
        this->url = line.substr(6);
        return true;
      }
    }
    // An early end is reported at once with what the server wrote to standard error, instead of
    // waiting out the full 20 seconds.
    if (LeaderExited(this->pid))
    {
      this->error = "the server ended before it was ready: " + Trimmed(ReadFileText(this->errorsPath));
      return false;
    }
    std::this_thread::sleep_for(kPoll);
  }
  this->error = "the server printed no READY line within " + std::to_string(timeout.count()) + " ms: " +
                Trimmed(ReadFileText(this->errorsPath));
  return false;
}

std::vector<std::string> GstRtspServer::Events() const
{
  std::vector<std::string> lines;
  std::istringstream text(ReadFileText(this->eventsPath));
  for (std::string line; std::getline(text, line);)
    lines.push_back(line);
  return lines;
}

bool GstRtspServer::HasEvent(const std::string &prefix) const
{
  for (const std::string &line : this->Events())
    if (line.rfind(prefix, 0) == 0)
      return true;
  return false;
}

bool GstRtspServer::WaitForEvent(const std::string &prefix, std::chrono::milliseconds timeout) const
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;)
  {
    // Events printed before the call count too, so this cannot wait for a second line with the
    // same prefix. Looking before checking the deadline means that even a zero timeout looks once.
    if (this->HasEvent(prefix))
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(kPoll);
  }
}

void GstRtspServer::Stop()
{
  // Covers a failed spawn and a repeated call, such as the destructor's after an explicit Stop.
  if (this->pid <= 0)
    return;
  // The negative pid addresses the whole group that Spawn created. The server then has up to 5
  // seconds to end by itself.
  kill(-this->pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  while (!LeaderExited(this->pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(kPoll);
  // The leader is not reaped yet, so the group id still names this group only: whatever the
  // server left in it goes too.
  kill(-this->pid, SIGKILL);
  int status = 0;
  while (waitpid(this->pid, &status, 0) < 0 && errno == EINTR)
  {
  }
  // Only the pid is reset: the URL stays, so Started() remains true for a server that had started.
  this->pid = -1;
}
} // namespace testsupport
