#include "plugin/Velmora_Protocol_Rtsp.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using testsupport::Parameters;
using testsupport::TemporaryLogFolder;

bool Contains(const std::wstring &text, const std::wstring &part)
{
  return text.find(part) != std::wstring::npos;
}

// The plug-in object as the host holds it: one pointer per interface.
class PluginObject : public ::testing::Test
{
protected:
  void Create(const CParameterCollection *configuration = nullptr)
  {
    this->Destroy();
    this->object = new CVelmora_Protocol_Rtsp(const_cast<CParameterCollection *>(configuration));
    this->plugin = this->object;
    this->protocol = this->object;
  }

  void Destroy()
  {
    delete this->object;
    this->object = nullptr;
  }

  void SetUp() override { this->Create(); }
  void TearDown() override { this->Destroy(); }

  HRESULT ParseUrl(std::initializer_list<std::pair<const wchar_t *, const wchar_t *>> pairs)
  {
    auto parameters = Parameters(pairs);
    return this->protocol->ParseUrl(parameters.get());
  }

  TemporaryLogFolder logFolder;
  CVelmora_Protocol_Rtsp *object = nullptr;
  IPlugin *plugin = nullptr;
  IProtocolPlugin *protocol = nullptr;
};

TEST_F(PluginObject, AnswersTheFixedQueries)
{
  EXPECT_STREQ(L"RTSP", this->plugin->GetName());
  EXPECT_EQ(this->plugin->GetName(), this->plugin->GetName()) << "a constant, not a copy";
  EXPECT_EQ(0u, this->protocol->GetSeekingCapabilities());
  EXPECT_EQ(-1, this->protocol->SeekToTime(1000));
  EXPECT_EQ(-1, this->protocol->SeekToPosition(0, 100));
  this->protocol->SetSupressData(true);
  EXPECT_EQ(20000u, this->protocol->GetReceiveDataTimeout());
  EXPECT_EQ(3u, this->protocol->GetOpenConnectionMaximumAttempts());
  EXPECT_FALSE(this->protocol->IsConnected());

  int64_t total = -1;
  int64_t current = -1;
  EXPECT_EQ(S_OK, this->protocol->QueryStreamProgress(&total, &current));
  EXPECT_EQ(0, total);
  EXPECT_EQ(0, current);
  EXPECT_EQ(E_POINTER, this->protocol->QueryStreamProgress(nullptr, &current));
  EXPECT_EQ(E_POINTER, this->protocol->QueryStreamProgress(&total, nullptr));

  CStreamAvailableLength available;
  available.availableLength = 1234;
  EXPECT_EQ(S_OK, this->protocol->QueryStreamAvailableLength(&available));
  EXPECT_EQ(E_NOTIMPL, available.queryResult);
  EXPECT_EQ(1234, available.availableLength) << "nothing else is written";
  EXPECT_EQ(E_POINTER, this->protocol->QueryStreamAvailableLength(nullptr));
}

TEST_F(PluginObject, InstanceIdIsStableAndDistinct)
{
  const GUID first = this->plugin->GetInstanceId();
  EXPECT_TRUE(IsEqualGUID(first, this->plugin->GetInstanceId()));
  EXPECT_FALSE(IsEqualGUID(GUID_NULL, first));
  CVelmora_Protocol_Rtsp other(nullptr);
  EXPECT_FALSE(IsEqualGUID(first, static_cast<IPlugin &>(other).GetInstanceId()));
}

TEST_F(PluginObject, InitializeTakesTheConfiguration)
{
  EXPECT_EQ(E_POINTER, this->plugin->Initialize(nullptr));
  auto configuration = Parameters({{L"rtspreceivedatatimeout", L"5000"},
                                   {L"RtspOpenConnectionMaximumAttempts", L"7"},
                                   {L"Url", L"rtsp://h/x"}});
  PluginConfiguration record{configuration.get()};
  EXPECT_EQ(S_OK, this->plugin->Initialize(&record));
  EXPECT_EQ(5000u, this->protocol->GetReceiveDataTimeout());
  EXPECT_EQ(7u, this->protocol->GetOpenConnectionMaximumAttempts());

  std::unique_ptr<CParameterCollection> copy(this->protocol->GetConnectionParameters());
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(3u, copy->Count());
  EXPECT_NE(configuration->ItemAt(0), copy->ItemAt(0)) << "copies, not the host's items";

  const std::wstring log = this->logFolder.ReadLog();
  EXPECT_TRUE(Contains(log, L"[Verbose] Velmora_Protocol_Rtsp: Initialize(): configuration parameters: 3\r\n"));
  EXPECT_TRUE(Contains(log, L"Initialize(): parameter 1, name: 'rtspreceivedatatimeout', value: '5000'\r\n"));
  EXPECT_TRUE(Contains(log, L"Initialize(): parameter 3, name: 'Url', value: 'rtsp://h/x'\r\n"));
  EXPECT_FALSE(Contains(log, L"Initialize(): Start"));

  // A record without a collection empties the parameters.
  PluginConfiguration empty{nullptr};
  EXPECT_EQ(S_OK, this->plugin->Initialize(&empty));
  copy.reset(this->protocol->GetConnectionParameters());
  EXPECT_EQ(0u, copy->Count());
  EXPECT_EQ(20000u, this->protocol->GetReceiveDataTimeout());
}

struct ParseUrlCase
{
  const char *name;
  const wchar_t *urlName;
  const wchar_t *url; // null: no "Url" parameter
  HRESULT result;
  const wchar_t *logLine; // a line the log must hold, or null
};

const ParseUrlCase kParseUrlCases[] = {
    {"rtsp_with_port", L"Url", L"rtsp://server:554/stream", S_OK, L"ParseUrl(): url: rtsp://server:554/stream\r\n"},
    {"scheme_case_ignored", L"Url", L"RtSp://h/x", S_OK, L"[Info]    Velmora_Protocol_Rtsp: ParseUrl(): End\r\n"},
    {"name_case_ignored", L"URL", L"rtsp://h/x", S_OK, nullptr},
    {"udp_refused", L"Url", L"udp://h:1234", E_FAIL,
     L"[Info]    Velmora_Protocol_Rtsp: ParseUrl(): unsupported protocol 'udp'\r\n"},
    {"scheme_prefix_refused", L"Url", L"rts://h/x", E_FAIL, L"ParseUrl(): unsupported protocol 'rts'\r\n"},
    {"longer_scheme_refused", L"Url", L"rtspu://h/x", E_FAIL, L"ParseUrl(): unsupported protocol 'rtspu'\r\n"},
    {"not_a_url", L"Url", L"trackID=1", E_FAIL, L"[Error]   Velmora_Protocol_Rtsp: ParseUrl(): InternetCrackUrl() error: 12006\r\n"},
    {"no_host", L"Url", L"rtsp:///x", E_FAIL, L"ParseUrl(): InternetCrackUrl() error: 12005\r\n"},
    {"raw_space_in_path", L"Url", L"rtsp://h/a b", E_FAIL, L"[Error]   Velmora_Protocol_Rtsp: ParseUrl(): url refused: raw space at character 11\r\n"},
    {"control_character", L"Url", L"rtsp://h/a\x1b[2J", E_FAIL, L"ParseUrl(): url refused: control character 0x1B at character 11\r\n"},
    {"port_zero", L"Url", L"rtsp://h:0/x", E_FAIL, L"ParseUrl(): url refused: port 0\r\n"},
    {"password_masked", L"Url", L"rtsp://u:p%40ss@h:8554/x", S_OK, L"ParseUrl(): url: rtsp://u:***@h:8554/x\r\n"},
    {"at_sign_in_password", L"Url", L"rtsp://u:p@ss@h:8554/x", E_FAIL, L"ParseUrl(): url refused: '@' in the user name or password\r\n"},
    {"missing_url", nullptr, nullptr, E_OUTOFMEMORY, L"[Info]    Velmora_Protocol_Rtsp: ParseUrl(): End, Fail\r\n"},
};

class PluginParseUrl : public PluginObject, public ::testing::WithParamInterface<ParseUrlCase>
{
};

TEST_P(PluginParseUrl, AcceptsOnlyRtsp)
{
  const ParseUrlCase &c = GetParam();
  auto parameters = Parameters({{L"Other", L"1"}});
  if (c.url != nullptr)
    parameters->Add(new CParameter(c.urlName, c.url));
  EXPECT_EQ(c.result, this->protocol->ParseUrl(parameters.get()));
  const std::wstring log = this->logFolder.ReadLog();
  EXPECT_TRUE(Contains(log, L"Velmora_Protocol_Rtsp: ParseUrl(): Start\r\n"));
  EXPECT_TRUE(Contains(log, FAILED(c.result) ? L"ParseUrl(): End, Fail\r\n" : L"ParseUrl(): End\r\n"));
  if (c.logLine != nullptr)
  {
    EXPECT_TRUE(Contains(log, c.logLine)) << "missing: " << testing::PrintToString(std::wstring(c.logLine));
  }
  // The configuration is kept whatever the result.
  std::unique_ptr<CParameterCollection> kept(this->protocol->GetConnectionParameters());
  EXPECT_EQ(parameters->Count(), kept->Count());
}

INSTANTIATE_TEST_SUITE_P(, PluginParseUrl, ::testing::ValuesIn(kParseUrlCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct TimeoutCase
{
  const char *name;
  const wchar_t *timeout;
  const wchar_t *attempts;
  unsigned expectedTimeout;
  unsigned expectedAttempts;
};

const TimeoutCase kTimeoutCases[] = {
    {"given", L"5000", L"7", 5000, 7},
    {"zero_is_a_value_for_attempts_not_for_the_time_out", L"0", L"0", 20000, 0},
    // A time-out of 0 or less would wait for ever.
    {"negative_time_out_gives_default", L"-1", L"2", 20000, 2},
    {"not_numeric_gives_default", L"abc", L"many", 20000, 3},
    {"missing_gives_default", nullptr, nullptr, 20000, 3},
};

class PluginTimeouts : public PluginObject, public ::testing::WithParamInterface<TimeoutCase>
{
};

TEST_P(PluginTimeouts, ComeFromTheParseUrlParameters)
{
  auto parameters = Parameters({{L"Url", L"rtsp://h/x"}});
  if (GetParam().timeout != nullptr)
    parameters->Add(new CParameter(L"RtspReceiveDataTimeout", GetParam().timeout));
  if (GetParam().attempts != nullptr)
    parameters->Add(new CParameter(L"RtspOpenConnectionMaximumAttempts", GetParam().attempts));
  ASSERT_EQ(S_OK, this->protocol->ParseUrl(parameters.get()));
  EXPECT_EQ(GetParam().expectedTimeout, this->protocol->GetReceiveDataTimeout());
  EXPECT_EQ(GetParam().expectedAttempts, this->protocol->GetOpenConnectionMaximumAttempts());
}

INSTANTIATE_TEST_SUITE_P(, PluginTimeouts, ::testing::ValuesIn(kTimeoutCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(PluginObject, ClearSessionRestoresDefaultsAndKeepsParameters)
{
  ASSERT_EQ(S_OK, this->ParseUrl({{L"Url", L"rtsp://h/x"}, {L"RtspReceiveDataTimeout", L"5000"},
                                  {L"RtspOpenConnectionMaximumAttempts", L"9"}}));
  EXPECT_EQ(S_OK, this->protocol->ClearSession());
  EXPECT_EQ(20000u, this->protocol->GetReceiveDataTimeout());
  EXPECT_EQ(3u, this->protocol->GetOpenConnectionMaximumAttempts());
  EXPECT_FALSE(this->protocol->IsConnected());
  std::unique_ptr<CParameterCollection> kept(this->protocol->GetConnectionParameters());
  EXPECT_EQ(3u, kept->Count());
  EXPECT_TRUE(Contains(this->logFolder.ReadLog(), L"Velmora_Protocol_Rtsp: ClearSession(): End\r\n"));
}

TEST_F(PluginObject, ParseUrlWithNullClearsTheSessionFirst)
{
  ASSERT_EQ(S_OK, this->ParseUrl({{L"Url", L"rtsp://h/x"}, {L"RtspReceiveDataTimeout", L"5000"}}));
  EXPECT_EQ(E_POINTER, this->protocol->ParseUrl(nullptr));
  EXPECT_EQ(20000u, this->protocol->GetReceiveDataTimeout());
  std::unique_ptr<CParameterCollection> kept(this->protocol->GetConnectionParameters());
  EXPECT_EQ(2u, kept->Count()) << "a null collection does not replace the configuration";
}

TEST_F(PluginObject, ParseUrlReplacesTheWholeConfiguration)
{
  ASSERT_EQ(S_OK, this->ParseUrl({{L"Url", L"rtsp://a/x"}, {L"First", L"1"}}));
  ASSERT_EQ(S_OK, this->ParseUrl({{L"Url", L"rtsp://b/y"}}));
  std::unique_ptr<CParameterCollection> kept(this->protocol->GetConnectionParameters());
  ASSERT_EQ(1u, kept->Count());
  EXPECT_STREQ(L"rtsp://b/y", kept->ItemAt(0)->value);
}

TEST_F(PluginObject, PasswordsInUrlsNeverReachTheLog)
{
  ASSERT_EQ(S_OK, this->ParseUrl({{L"Url", L"rtsp://viewer:s3cret@cam.local:8554/live"}}));
  const std::wstring log = this->logFolder.ReadLog();
  EXPECT_FALSE(Contains(log, L"s3cret"));
  EXPECT_TRUE(Contains(log, L"ParseUrl(): url: rtsp://viewer:***@cam.local:8554/live\r\n"));
  EXPECT_TRUE(Contains(log, L"name: 'Url', value: 'rtsp://viewer:***@cam.local:8554/live'\r\n"));
  // The plug-in itself keeps the real URL.
  std::unique_ptr<CParameterCollection> kept(this->protocol->GetConnectionParameters());
  EXPECT_STREQ(L"rtsp://viewer:s3cret@cam.local:8554/live", kept->ItemAt(0)->value);
}

TEST_F(PluginObject, ConstructorAndDestructorLogTheirLines)
{
  auto configuration = Parameters({{L"LogVerbosity", L"3"}});
  this->Create(configuration.get());
  this->Destroy();
  const std::wstring log = this->logFolder.ReadLog();
  EXPECT_TRUE(Contains(log, L"[Info]    Velmora_Protocol_Rtsp: ctor(): Start\r\n"));
  EXPECT_TRUE(Contains(log, L"[Info]    Velmora_Protocol_Rtsp: ctor(): Commit: "));
  EXPECT_TRUE(Contains(log, L" Build date: "));
  EXPECT_TRUE(Contains(log, L"[Info]    Velmora_Protocol_Rtsp: ctor(): libcurl/"));
  EXPECT_TRUE(Contains(log, L"[Info]    Velmora_Protocol_Rtsp: ctor(): End\r\n"));
  EXPECT_TRUE(Contains(log, L"[Info]    Velmora_Protocol_Rtsp: dtor(): Start\r\n"));
  EXPECT_TRUE(Contains(log, L"[Info]    Velmora_Protocol_Rtsp: dtor(): End\r\n"));
}

TEST_F(PluginObject, SeekingLogsAtVerbose)
{
  this->protocol->SeekToPosition(10, 20);
  this->protocol->SeekToTime(5);
  const std::wstring log = this->logFolder.ReadLog();
  EXPECT_TRUE(Contains(log, L"[Verbose] Velmora_Protocol_Rtsp: SeekToPosition(): from position: 10, to position: 20\r\n"));
  EXPECT_TRUE(Contains(log, L"[Verbose] Velmora_Protocol_Rtsp: SeekToPosition(): End, result: -1\r\n"));
  EXPECT_TRUE(Contains(log, L"[Verbose] Velmora_Protocol_Rtsp: SeekToTime(): End, result: -1\r\n"));
}

TEST_F(PluginObject, ProgressLogsOnlyAtDataVerbosity)
{
  int64_t total = 0;
  int64_t current = 0;
  this->protocol->QueryStreamProgress(&total, &current);
  EXPECT_FALSE(Contains(this->logFolder.ReadLog(), L"QueryStreamProgress()"));

  ASSERT_EQ(S_OK, this->ParseUrl({{L"Url", L"rtsp://h/x"}, {L"LogVerbosity", L"5"}}));
  this->protocol->QueryStreamProgress(&total, &current);
  this->protocol->QueryStreamProgress(nullptr, &current);
  const std::wstring log = this->logFolder.ReadLog();
  EXPECT_TRUE(Contains(log, L"[Data]    Velmora_Protocol_Rtsp: QueryStreamProgress(): Start\r\n"));
  EXPECT_TRUE(Contains(log, L"[Data]    Velmora_Protocol_Rtsp: QueryStreamProgress(): End, result: 0x00000000\r\n"));
  EXPECT_TRUE(Contains(log, L"[Data]    Velmora_Protocol_Rtsp: QueryStreamProgress(): End, Fail, result: 0x80004003\r\n"));
}

TEST_F(PluginObject, ConnectionParametersCopyFailureGivesNull)
{
  ASSERT_EQ(S_OK, this->ParseUrl({{L"Url", L"rtsp://h/x"}}));
  // The new collection's slot array, then the copy of the first name: refuse the name.
  PlatformFailAllocationAfter(1);
  CParameterCollection *copy = this->protocol->GetConnectionParameters();
  PlatformFailAllocationAfter(-1);
  EXPECT_EQ(nullptr, copy);
  delete copy;
}

TEST(PluginFactory, CreatesAndDestroysThroughIPlugin)
{
  TemporaryLogFolder logFolder;
  auto configuration = Parameters({{L"RtspReceiveDataTimeout", L"1234"}});
  IPlugin *plugin = CreatePluginInstance(configuration.get());
  ASSERT_NE(nullptr, plugin);
  EXPECT_STREQ(L"RTSP", plugin->GetName());
  // The configuration is copied; Initialize, not construction, reads the time-out.
  configuration.reset();
  auto *protocol = static_cast<IProtocolPlugin *>(static_cast<CVelmora_Protocol_Rtsp *>(plugin));
  EXPECT_EQ(20000u, protocol->GetReceiveDataTimeout());
  std::unique_ptr<CParameterCollection> kept(protocol->GetConnectionParameters());
  ASSERT_EQ(1u, kept->Count());
  EXPECT_STREQ(L"1234", kept->ItemAt(0)->value);
  DestroyPluginInstance(plugin);
  DestroyPluginInstance(nullptr);
  EXPECT_TRUE(Contains(logFolder.ReadLog(), L"dtor(): End\r\n"));
}
} // namespace
