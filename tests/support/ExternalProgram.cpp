/*
 * Starts a child in its own process group with its output going to files in a temporary folder,
 * polls until it ends or its time is over, then kills the group, reaps the leader and reads the
 * files back. The order matters: the leader stays unreaped until the group kill, so its pid cannot
 * be reused in between. Since the output goes to files and not pipes, a program that prints a lot
 * cannot block on a full pipe.
 */
#include "support/ExternalProgram.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char **environ;

namespace testsupport
{
namespace
{
bool Exited(pid_t pid)
{
  // With WNOHANG, waitid also returns 0 while the child still runs; the zeroed si_pid tells that
  // case apart. WNOWAIT leaves the exit status for the waitpid in RunProgram.
  siginfo_t info = {};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}
} // namespace

ProgramResult RunProgram(const std::vector<std::string> &arguments, const std::vector<std::string> &environment,
                         std::chrono::milliseconds timeout)
{
  ProgramResult result;
  testsupport::TemporaryFolder folder;
  const std::string outPath = folder.Path() + "/stdout.txt";
  const std::string errPath = folder.Path() + "/stderr.txt";
  // The pointers borrow the callers' strings, which outlive the spawn call.
  std::vector<char *> argv;
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char *> envp;
  for (char **entry = environ; *entry != nullptr; entry++)
    envp.push_back(*entry);
  for (const std::string &entry : environment)
    envp.push_back(const_cast<char *>(entry.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its group id, which is what kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  result.started = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (!result.started)
    return result;

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Exited(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Still unreaped, so the group id is still this group's.
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
  {
  }
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  result.out = testsupport::ReadFileText(outPath);
  result.err = testsupport::ReadFileText(errPath);
  return result;
}
} // namespace testsupport
