// velmora-receive as a process the user runs: what ps shows of its command line, the URL from the
// environment, repeated stop signals, a log folder that cannot be used, and how long a start that
// the server leaves unanswered may take with the default settings.

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"
#include "ToolProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace
{
using testsupport::JsonField;
using testsupport::ReadFileText;
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;
using testsupport::TemporaryFolder;

bool Contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// A one-track session that sends a few frames and then stays open and quiet; it answers every
// later request (TEARDOWN included) unless `answerLater` is false.
void ScriptQuietSession(ScriptedRtspServer &server, bool answerLater = true, uint16_t frames = 5)
{
  testsupport::ScriptInterleavedSession(server);
  server.Do([frames](ScriptedConnection &connection) {
    for (uint16_t i = 0; i < frames; i++)
      if (!connection.SendFrame(0, ScriptedRtspServer::RtpPacket(33, i, 90 * i, 0xABCDu,
                                                                 ScriptedRtspServer::CountingBytes(1316, i))))
        return false;
    return true;
  });
  server.SetIdleAnswers(answerLater);
  server.Start();
}

// The NUL-separated command line as /proc shows it (and ps prints it).
std::string CommandLineOf(pid_t pid)
{
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool WaitForPlay(const ScriptedRtspServer &server)
{
  for (int i = 0; i < 1000; i++)
  {
    for (const std::string &method : server.Methods())
      if (method == "PLAY")
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct HiddenPasswordCase
{
  const char *name;
  const char *userInfo; // put before the host
  const char *shown;    // what the command line shows instead
};

const HiddenPasswordCase kHiddenPasswordCases[] = {
  {"long_password", "viewer:hidden-word@", "viewer:***@"},
  {"password_with_colon_and_escaped_at_sign", "viewer:hid%40den:x@", "viewer:***@"},
  // Too short for "***" in place: each character becomes a star.
  {"two_characters", "viewer:hd@", "viewer:**@"},
};

class HiddenPassword : public ::testing::TestWithParam<HiddenPasswordCase>
{
};

TEST_P(HiddenPassword, IsNotInTheCommandLineDuringAPull)
{
  ScriptedRtspServer server;
  ScriptQuietSession(server);
  TemporaryFolder folder;
  const std::string url = "rtsp://" + std::string(GetParam().userInfo) + "127.0.0.1:" + std::to_string(server.Port()) + "/test";
  ToolProcess tool({"--log-dir", folder.Path(), "-q", "-t", "30", url});
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(WaitForPlay(server));
  const std::string commandLine = CommandLineOf(tool.Pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tool.Signal(SIGTERM);
  const ToolResult result = tool.Wait(std::chrono::milliseconds(20000));

  const std::string userInfo = GetParam().userInfo;
  const std::string password = userInfo.substr(userInfo.find(':') + 1, userInfo.rfind('@') - userInfo.find(':') - 1);
  EXPECT_FALSE(Contains(commandLine, password)) << commandLine;
  const std::string shownUrl = "rtsp://" + std::string(GetParam().shown) + "127.0.0.1:" + std::to_string(server.Port()) + "/test";
  EXPECT_TRUE(Contains(commandLine, std::string("-t") + '\0' + "30" + '\0' + shownUrl + '\0')) << commandLine;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The plug-in still got the real password: the server saw the session set up and torn down.
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
}

INSTANTIATE_TEST_SUITE_P(, HiddenPassword, ::testing::ValuesIn(kHiddenPasswordCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UrlFromEnvironment, IsPulledAndNeverShown)
{
  ScriptedRtspServer server;
  ScriptQuietSession(server);
  TemporaryFolder folder;
  const std::string stats = folder.Path() + "/stats.json";
  setenv("VELMORA_TEST_STREAM_URL", ("rtsp://cam:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/test").c_str(), 1);
  const ToolResult result =
    RunTool({"--log-dir", folder.Path(), "-t", "1", "--stats", stats, "--url-env", "VELMORA_TEST_STREAM_URL"});
  unsetenv("VELMORA_TEST_STREAM_URL");
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(JsonField(ReadFileText(stats), "url"), "\"rtsp://cam:***@127.0.0.1:" + std::to_string(server.Port()) + "/test\"");
  EXPECT_FALSE(Contains(result.err, "s3cret")) << result.err;
}

TEST(UrlFromEnvironment, UnsetVariableOrASecondUrlIsAUsageError)
{
  unsetenv("VELMORA_TEST_NO_SUCH_URL");
  ToolResult result = RunTool({"--url-env", "VELMORA_TEST_NO_SUCH_URL"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(Contains(result.err, "velmora-receive: --url-env: the environment variable 'VELMORA_TEST_NO_SUCH_URL' is "
                                   "not set or empty\n"))
    << result.err;
  setenv("VELMORA_TEST_SOME_URL", "rtsp://h/x", 1);
  result = RunTool({"--url-env", "VELMORA_TEST_SOME_URL", "rtsp://h/y"});
  unsetenv("VELMORA_TEST_SOME_URL");
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(Contains(result.err, "give the URL either as an argument or with --url-env, not both")) << result.err;
}

// GNU timeout -s INT signals the child and then its group: two signals within microseconds are one
// request to stop, which ends cleanly with TEARDOWN and the stats.
TEST(StopSignals, TwoAtOnceStopCleanly)
{
  ScriptedRtspServer server;
  ScriptQuietSession(server);
  TemporaryFolder folder;
  const std::string stats = folder.Path() + "/stats.json";
  ToolProcess tool({"--log-dir", folder.Path(), "-q", "--stats", stats, server.Url()});
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(WaitForPlay(server));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tool.Signal(SIGINT);
  tool.Signal(SIGINT);
  const ToolResult result = tool.Wait(std::chrono::milliseconds(20000));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const std::string json = ReadFileText(stats);
  EXPECT_EQ(JsonField(json, "exit_code"), "0") << json;
  EXPECT_EQ(JsonField(json, "end_reason"), "\"signal\"") << json;
  EXPECT_TRUE(server.WaitForRequests(5));
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
}

// A stop before any byte arrived is no success.
TEST(StopSignals, WithoutMediaTheRunExitsFour)
{
  ScriptedRtspServer server;
  ScriptQuietSession(server, true, 0);
  TemporaryFolder folder;
  const std::string stats = folder.Path() + "/stats.json";
  ToolProcess tool({"--log-dir", folder.Path(), "-q", "--stats", stats, server.Url()});
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(WaitForPlay(server));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tool.Signal(SIGINT);
  const ToolResult result = tool.Wait(std::chrono::milliseconds(20000));
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_TRUE(Contains(result.err, "velmora-receive: no media arrived in 0.")) << result.err;
  const std::string json = ReadFileText(stats);
  EXPECT_EQ(JsonField(json, "end_reason"), "\"signal\"") << json;
  EXPECT_EQ(JsonField(json, "transport"), "\"interleaved\"") << json;
}

// A signal more than a second after the first ends the process at once, here while its TEARDOWN
// waits for an answer that does not come.
TEST(StopSignals, ALaterOneEndsAtOnce)
{
  ScriptedRtspServer server;
  ScriptQuietSession(server, false);
  TemporaryFolder folder;
  ToolProcess tool({"--log-dir", folder.Path(), "-q", "--set", "RtspReceiveDataTimeout=60000", server.Url()});
  ASSERT_TRUE(tool.Started());
  ASSERT_TRUE(WaitForPlay(server));
  tool.Signal(SIGTERM);
  ASSERT_TRUE(server.WaitForRequests(5));
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto signalled = std::chrono::steady_clock::now();
  tool.Signal(SIGTERM);
  const ToolResult result = tool.Wait(std::chrono::milliseconds(30000));
  EXPECT_EQ(result.exitCode, -1) << "ended by the signal, not by an exit";
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(20));
}

TEST(LogFolder, UnusableFolderIsRefusedBeforeAnythingIsSent)
{
  ScriptedRtspServer server;
  server.Start();
  TemporaryFolder folder;
  const std::string file = folder.Path() + "/plain-file";
  std::ofstream(file) << "not a folder";
  const ToolResult result = RunTool({"--log-dir", file, server.Url()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "velmora-receive: cannot use the log folder '" + file + "': Not a directory\n");
  EXPECT_FALSE(server.Connected());
}

// Without --log-dir a data folder that cannot take the log leaves the run without one; a failure
// then names no log file.
TEST(LogFolder, FailureWithoutALogNamesNone)
{
  TemporaryFolder folder;
  const std::string file = folder.Path() + "/plain-file";
  std::ofstream(file) << "not a folder";
  const char *previous = std::getenv("VELMORA_APPDATA");
  const std::string saved = previous != nullptr ? previous : "";
  setenv("VELMORA_APPDATA", file.c_str(), 1);
  const std::string port = std::to_string(UnusedLoopbackPort());
  const ToolResult result =
    RunTool({"--set", "RtspOpenConnectionMaximumAttempts=1", "rtsp://127.0.0.1:" + port + "/test"});
  if (previous != nullptr)
    setenv("VELMORA_APPDATA", saved.c_str(), 1);
  else
    unsetenv("VELMORA_APPDATA");
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_FALSE(Contains(result.err, "the log is at")) << result.err;
}
// With the defaults (3 attempts, receive time-out 20 s) a server that never answers SETUP costs
// each attempt one time-out: the request that got no answer gives the connection up, no other
// transport kind is tried on it. The run ends within attempts x (time-out + 2 s).
TEST(StartBound, SilentSetupWithTheDefaultsFailsWithinTheAttemptsTimeOuts)
{
  constexpr unsigned kAttempts = 3;
  constexpr auto kTimeout = std::chrono::milliseconds(20000);
  ScriptedRtspServer server;
  server.SetConnections(kAttempts);
  testsupport::ExpectAndAnswer(server, "OPTIONS", testsupport::OptionsAnswer());
  testsupport::ExpectAndAnswer(server, "DESCRIBE",
                               testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
  server.SetIdleAnswers(false);
  server.Start();
  TemporaryFolder folder;

  const auto start = std::chrono::steady_clock::now();
  const ToolResult result = RunTool({"-q", "--log-dir", folder.Path(), server.Url()}, std::chrono::milliseconds(120000));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_TRUE(Contains(result.err, "velmora-receive: could not start (3 attempts): no answer from 127.0.0.1:" +
                                     std::to_string(server.Port()) + " in time (SETUP)\n"))
    << result.err;
  EXPECT_GE(took, kAttempts * kTimeout);
  EXPECT_LT(took, kAttempts * (kTimeout + std::chrono::seconds(2)));
  server.Stop();
  const std::vector<std::string> methods = server.Methods();
  EXPECT_EQ(std::count(methods.begin(), methods.end(), "SETUP"), static_cast<long>(kAttempts));
  EXPECT_EQ(server.ConnectionsServed(), kAttempts);
}
} // namespace
