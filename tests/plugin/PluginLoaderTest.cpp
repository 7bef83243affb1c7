// Loads the built plug-in as the host does: dlopen, the two factory functions by name, then only
// the host interfaces.

#include "host/IProtocolPlugin.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>

namespace
{
using testsupport::Parameters;
using testsupport::TemporaryLogFolder;

std::vector<std::wstring> ReadLines(const std::string &path)
{
  return testsupport::SplitLines(testsupport::DecodeUtf16Le(testsupport::ReadFileBytes(path)));
}

bool AnyLineEndsWith(const std::vector<std::wstring> &lines, const std::wstring &end)
{
  for (const std::wstring &line : lines)
    if (line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0)
      return true;
  return false;
}

std::wstring GuidText(const GUID &guid)
{
  wchar_t text[64];
  swprintf(text, 64, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2, guid.Data3,
           guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
           guid.Data4[7]);
  return text;
}

// day-month-year time [thread] [{GUID}] [level word] message
const std::wregex kLinePattern(L"\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[[ 0-9a-f]{4,}\\] "
                               L"\\[(\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\})\\] "
                               L"(\\[Error\\]  |\\[Warning\\]|\\[Info\\]   |\\[Verbose\\]|\\[Data\\]   ) "
                               L"Velmora_Protocol_Rtsp: [A-Za-z]+\\(\\): .*");

class PluginLoader : public ::testing::Test
{
protected:
  void SetUp() override
  {
    this->library = dlopen(VELMORA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, this->library) << dlerror();
    this->create = reinterpret_cast<CreatePluginInstanceFunction>(dlsym(this->library, "CreatePluginInstance"));
    this->destroy = reinterpret_cast<DestroyPluginInstanceFunction>(dlsym(this->library, "DestroyPluginInstance"));
    ASSERT_NE(nullptr, this->create);
    ASSERT_NE(nullptr, this->destroy);
  }

  void TearDown() override
  {
    if (this->library != nullptr)
      dlclose(this->library);
  }

  // The protocol interface is the first base, at the start of the object.
  static IProtocolPlugin *ProtocolOf(IPlugin *plugin)
  {
    return static_cast<IProtocolPlugin *>(dynamic_cast<void *>(plugin));
  }

  HRESULT ParseUrl(IPlugin *plugin, std::initializer_list<std::pair<const wchar_t *, const wchar_t *>> pairs)
  {
    auto parameters = Parameters(pairs);
    return ProtocolOf(plugin)->ParseUrl(parameters.get());
  }

  TemporaryLogFolder logFolder;
  void *library = nullptr;
  CreatePluginInstanceFunction create = nullptr;
  DestroyPluginInstanceFunction destroy = nullptr;
};

TEST_F(PluginLoader, DrivesAnInstanceAsAHost)
{
  auto configuration = Parameters({{L"LogVerbosity", L"4"}});
  IPlugin *plugin = this->create(configuration.get());
  ASSERT_NE(nullptr, plugin);
  IProtocolPlugin *protocol = ProtocolOf(plugin);
  EXPECT_STREQ(L"RTSP", plugin->GetName());

  EXPECT_EQ(S_OK, this->ParseUrl(plugin, {{L"Url", L"rtsp://server:554/stream"}}));
  EXPECT_EQ(S_OK, this->ParseUrl(plugin, {{L"Url", L"RtSp://h/x"}}));
  EXPECT_EQ(E_FAIL, this->ParseUrl(plugin, {{L"Url", L"udp://h:1234"}}));
  EXPECT_EQ(E_OUTOFMEMORY, this->ParseUrl(plugin, {{L"Other", L"rtsp://h/x"}}));
  EXPECT_EQ(E_POINTER, protocol->ParseUrl(nullptr));

  EXPECT_EQ(S_OK, this->ParseUrl(plugin, {{L"Url", L"rtsp://h/x"},
                                          {L"RtspReceiveDataTimeout", L"5000"},
                                          {L"RtspOpenConnectionMaximumAttempts", L"5"}}));
  EXPECT_EQ(5000u, protocol->GetReceiveDataTimeout());
  EXPECT_EQ(5u, protocol->GetOpenConnectionMaximumAttempts());
  EXPECT_EQ(S_OK, protocol->ClearSession());
  EXPECT_EQ(20000u, protocol->GetReceiveDataTimeout());
  EXPECT_EQ(3u, protocol->GetOpenConnectionMaximumAttempts());

  auto initial = Parameters({{L"RtspReceiveDataTimeout", L"1234"}});
  PluginConfiguration record{initial.get()};
  EXPECT_EQ(S_OK, plugin->Initialize(&record));
  EXPECT_EQ(1234u, protocol->GetReceiveDataTimeout());

  CParameterCollection *copy = protocol->GetConnectionParameters();
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(1u, copy->Count());
  delete copy; // owned by the host, built with the host's own collection code

  const GUID id = plugin->GetInstanceId();
  EXPECT_TRUE(IsEqualGUID(id, plugin->GetInstanceId()));
  IPlugin *second = this->create(nullptr);
  ASSERT_NE(nullptr, second);
  EXPECT_FALSE(IsEqualGUID(id, second->GetInstanceId()));
  this->destroy(second);
  this->destroy(plugin);
  this->destroy(nullptr);

  const std::vector<std::wstring> lines = this->logFolder.ReadLogLines();
  ASSERT_FALSE(lines.empty());
  std::set<std::wstring> guids;
  for (const std::wstring &line : lines)
  {
    std::wsmatch match;
    ASSERT_TRUE(std::regex_match(line, match, kLinePattern)) << testing::PrintToString(line);
    guids.insert(match[1].str());
  }
  EXPECT_EQ(2u, guids.size()) << "two instances, two GUIDs";
  EXPECT_EQ(1u, guids.count(GuidText(id)));
  EXPECT_TRUE(AnyLineEndsWith(lines, L"[Info]    Velmora_Protocol_Rtsp: ctor(): Start"));
  EXPECT_TRUE(AnyLineEndsWith(lines, L"[Info]    Velmora_Protocol_Rtsp: ParseUrl(): url: rtsp://server:554/stream"));
  EXPECT_TRUE(AnyLineEndsWith(lines, L"[Info]    Velmora_Protocol_Rtsp: ParseUrl(): unsupported protocol 'udp'"));
  EXPECT_TRUE(AnyLineEndsWith(lines, L"[Info]    Velmora_Protocol_Rtsp: ParseUrl(): End, Fail"));
  EXPECT_TRUE(AnyLineEndsWith(lines, L"[Verbose] Velmora_Protocol_Rtsp: Initialize(): parameter 2, name: "
                                     L"'RtspReceiveDataTimeout', value: '5000'"));
  EXPECT_TRUE(AnyLineEndsWith(lines, L"[Info]    Velmora_Protocol_Rtsp: dtor(): End"));
  EXPECT_FALSE(std::filesystem::exists(this->logFolder.BackupFilePath()));
}

TEST_F(PluginLoader, LogRotatesAtMaxLogSize)
{
  // Every collection the plug-in reads carries the limit: each one replaces the logger settings.
  auto configuration = Parameters({{L"MaxLogSize", L"4000"}});
  IPlugin *plugin = this->create(configuration.get());
  ASSERT_NE(nullptr, plugin);
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(S_OK, this->ParseUrl(plugin, {{L"Url", L"rtsp://h/x"}, {L"MaxLogSize", L"4000"}}));
  this->destroy(plugin);

  ASSERT_TRUE(std::filesystem::exists(this->logFolder.BackupFilePath()));
  for (const std::string &path : {this->logFolder.LogFilePath(), this->logFolder.BackupFilePath()})
  {
    EXPECT_LE(std::filesystem::file_size(path), 4000u) << path;
    const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ('\r', bytes[bytes.size() - 4]) << "ends with a whole line";
    for (const std::wstring &line : ReadLines(path))
      ASSERT_TRUE(std::regex_match(line, kLinePattern)) << "each file starts and ends at a line boundary";
  }
  EXPECT_TRUE(AnyLineEndsWith(this->logFolder.ReadLogLines(), L"dtor(): End"));
}
} // namespace
