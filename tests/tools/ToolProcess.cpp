#include "ToolProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char **environ;

namespace
{
constexpr std::chrono::milliseconds kPoll(20);

bool Exited(pid_t pid)
{
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}
} // namespace

std::string ToolPath()
{
  return VELMORA_BIN_DIR "/velmora-receive";
}

ToolProcess::ToolProcess(const std::vector<std::string> &arguments)
{
  this->outPath = this->folder.Path() + "/stdout.txt";
  this->errPath = this->folder.Path() + "/stderr.txt";
  std::vector<std::string> all = {ToolPath()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (const std::string &argument : all)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, this->outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, this->errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  if (posix_spawn(&this->pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
    this->pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
}

ToolProcess::~ToolProcess()
{
  if (this->pid > 0)
    this->Wait(std::chrono::milliseconds(0));
}

void ToolProcess::Signal(int number)
{
  if (this->pid > 0)
    kill(this->pid, number);
}

ToolResult ToolProcess::Wait(std::chrono::milliseconds timeout)
{
  ToolResult result;
  if (this->pid > 0)
  {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!Exited(this->pid) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(kPoll);
    // Still unreaped, so the group id is still this group's.
    kill(-this->pid, SIGKILL);
    int status = 0;
    while (waitpid(this->pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    this->pid = -1;
    this->finished = true;
    if (WIFEXITED(status))
      result.exitCode = WEXITSTATUS(status);
  }
  result.out = testsupport::ReadFileText(this->outPath);
  result.err = testsupport::ReadFileText(this->errPath);
  return result;
}

ToolResult RunTool(const std::vector<std::string> &arguments, std::chrono::milliseconds timeout)
{
  ToolProcess process(arguments);
  return process.Wait(timeout);
}

int UnusedLoopbackPort()
{
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  int port = -1;
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}
