// The plug-in's dynamic symbol table holds the two factory functions (unmangled) and the class
// CVelmora_Protocol_Rtsp, nothing else.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace
{
// The names of the defined dynamic symbols, demangled when `demangle` is set.
std::vector<std::string> DynamicSymbols(bool demangle)
{
  const std::string command =
      std::string("nm -D --defined-only ") + (demangle ? "-C " : "") + "'" + VELMORA_PLUGIN_PATH + "' 2>/dev/null";
  std::vector<std::string> names;
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return names;
  char line[4096];
  while (fgets(line, sizeof(line), pipe) != nullptr)
  {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    // "<address> <type> <name>"; the name may hold spaces once demangled.
    const size_t first = text.find(' ');
    const size_t second = first == std::string::npos ? std::string::npos : text.find(' ', first + 1);
    if (second != std::string::npos)
      names.push_back(text.substr(second + 1));
  }
  pclose(pipe);
  return names;
}

bool BelongsToTheClass(const std::string &name)
{
  static const std::set<std::string> kClassData = {"vtable for CVelmora_Protocol_Rtsp",
                                                   "typeinfo for CVelmora_Protocol_Rtsp",
                                                   "typeinfo name for CVelmora_Protocol_Rtsp"};
  return name.rfind("CVelmora_Protocol_Rtsp::", 0) == 0 || kClassData.count(name) != 0;
}

TEST(ExportedSymbols, AreOnlyTheFactoryFunctionsAndTheClass)
{
  const std::vector<std::string> names = DynamicSymbols(true);
  ASSERT_FALSE(names.empty()) << "nm found no symbols in " << VELMORA_PLUGIN_PATH;
  for (const std::string &name : names)
    EXPECT_TRUE(name == "CreatePluginInstance" || name == "DestroyPluginInstance" || BelongsToTheClass(name))
        << "exported: " << name;
}

TEST(ExportedSymbols, HoldWhatTheHostNeeds)
{
  const std::vector<std::string> raw = DynamicSymbols(false);
  const std::set<std::string> rawNames(raw.begin(), raw.end());
  EXPECT_EQ(1u, rawNames.count("CreatePluginInstance")) << "unmangled, for dlsym";
  EXPECT_EQ(1u, rawNames.count("DestroyPluginInstance")) << "unmangled, for dlsym";

  const std::vector<std::string> names = DynamicSymbols(true);
  const std::set<std::string> demangled(names.begin(), names.end());
  for (const char *required : {
           "vtable for CVelmora_Protocol_Rtsp",
           "CVelmora_Protocol_Rtsp::CVelmora_Protocol_Rtsp(CParameterCollection*)",
           "CVelmora_Protocol_Rtsp::~CVelmora_Protocol_Rtsp()",
           "CVelmora_Protocol_Rtsp::GetName()",
           "CVelmora_Protocol_Rtsp::GetInstanceId()",
           "CVelmora_Protocol_Rtsp::Initialize(PluginConfiguration*)",
           "CVelmora_Protocol_Rtsp::ParseUrl(CParameterCollection const*)",
           "CVelmora_Protocol_Rtsp::StartReceivingData(CParameterCollection const*)",
           "CVelmora_Protocol_Rtsp::ReceiveData(bool*, CReceiveData*)",
           "CVelmora_Protocol_Rtsp::GetConnectionParameters()",
       })
    EXPECT_EQ(1u, demangled.count(required)) << "not exported: " << required;
}
} // namespace
