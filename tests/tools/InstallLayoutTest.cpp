// What an installed velmora-receive offers beyond a pull: --version, the manual page that
// describes every option of the help text, and the plug-in found where the installation puts it
// (lib/velmora/ beside bin/).

#include "support/TestSupport.h"
#include "ToolProcess.h"
#include "tools/velmora-receive/Options.h"

#include "tools/velmora-receive/Stats.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

namespace
{
// The options the help text lists, long and short ("--output", "-o").
std::set<std::string> HelpOptions()
{
  std::set<std::string> options;
  const std::string help = HelpText();
  const std::regex option(R"((^|[ ,])(--[a-z][a-z-]*|-[a-z])\b)");
  for (auto match = std::sregex_iterator(help.begin(), help.end(), option); match != std::sregex_iterator(); ++match)
    options.insert((*match)[2].str());
  return options;
}

// The text roff shows as the option: every hyphen escaped.
std::string RoffOption(const std::string &option)
{
  std::string escaped;
  for (const char c : option)
    escaped += (c == '-') ? std::string("\\-") : std::string(1, c);
  return escaped;
}

// Runs the command with standard error joined to standard output; answers the exit code.
int RunCommand(const std::string &command, std::string &output)
{
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return -1;
  char buffer[4096];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    output.append(buffer, count);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(VelmoraReceiveVersion, NamesTheVersionTheCommitAndLibcurl)
{
  const ToolResult result = RunTool({"--version"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(std::regex_match(result.out, std::regex(R"(velmora-receive [0-9]+\.[0-9]+\.[0-9]+ \(commit ([0-9a-f]{4,}|unknown), built [0-9]{4}-[0-9]{2}-[0-9]{2}\)
libcurl/[0-9][^\n]*
)")))
    << result.out;
  EXPECT_EQ(result.err, "");
}

TEST(VelmoraReceiveManualPage, DescribesEveryOptionOfTheHelp)
{
  const std::string page = testsupport::ReadFileText(VELMORA_SOURCE_DIR "/tools/velmora-receive/velmora-receive.1");
  ASSERT_FALSE(page.empty());
  const std::set<std::string> options = HelpOptions();
  EXPECT_GE(options.size(), 10u) << "the help text lists its options as \"-x, --name\"";
  for (const std::string &option : options)
    EXPECT_NE(page.find(RoffOption(option)), std::string::npos) << option << " is not in the manual page";
}

// Every field of a pull's --stats object, the tracks' own included, is named in the page.
TEST(VelmoraReceiveManualPage, DescribesEveryStatsField)
{
  const std::string page = testsupport::ReadFileText(VELMORA_SOURCE_DIR "/tools/velmora-receive/velmora-receive.1");
  ASSERT_FALSE(page.empty());
  ReceiveStats stats;
  stats.trackStats.push_back(TrackStats());
  const std::string json = FormatStatsJson(stats);
  const std::regex key("\"([a-z_]+)\":");
  size_t fields = 0;
  for (auto match = std::sregex_iterator(json.begin(), json.end(), key); match != std::sregex_iterator(); ++match, fields++)
    EXPECT_NE(page.find((*match)[1].str()), std::string::npos) << (*match)[1].str() << " is not in the manual page";
  EXPECT_GE(fields, 20u);
}

TEST(VelmoraReceiveInstalled, LoadsThePluginFromLibVelmoraBesideItsFolder)
{
  testsupport::TemporaryFolder root;
  const std::filesystem::path bin = std::filesystem::path(root.Path()) / "bin";
  const std::filesystem::path plugins = std::filesystem::path(root.Path()) / "lib" / "velmora";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(plugins);
  std::filesystem::copy_file(ToolPath(), bin / "velmora-receive");
  std::filesystem::copy_file(VELMORA_PLUGIN_PATH, plugins / "Velmora_Protocol_Rtsp.so");

  // A closed port: the answer names the refused connection, which only the loaded plug-in gives.
  const std::string port = std::to_string(UnusedLoopbackPort());
  std::string output;
  const int code = RunCommand("'" + (bin / "velmora-receive").string() + "' -q --log-dir '" + root.Path() +
                                "' --set RtspOpenConnectionMaximumAttempts=1 rtsp://127.0.0.1:" + port + "/test",
                              output);
  EXPECT_EQ(code, 3) << output;
  EXPECT_NE(output.find("connection refused by 127.0.0.1:" + port), std::string::npos) << output;

  // Without it there, the tool says it cannot load the plug-in (exit code 3 as well).
  std::filesystem::remove(plugins / "Velmora_Protocol_Rtsp.so");
  output.clear();
  EXPECT_EQ(RunCommand("'" + (bin / "velmora-receive").string() + "' -q --log-dir '" + root.Path() +
                         "' rtsp://127.0.0.1:" + port + "/test",
                       output),
            3)
    << output;
  EXPECT_EQ(output.find("connection refused"), std::string::npos) << output;
}
