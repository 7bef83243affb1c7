// Session liveness through the plug-in's interfaces, against the scripted server: the
// "RtspKeepAliveInterval" key reaches the engine, and a stream that ends (RTCP BYE) is handed to the
// host whole, with its final length and the end of the stream.

#include "plugin/Velmora_Protocol_Rtsp.h"

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace
{
using testsupport::ScriptedConnection;
using testsupport::ScriptedRequest;
using testsupport::ScriptedRtspServer;
using Clock = std::chrono::steady_clock;

std::wstring Wide(const std::string &text)
{
  return std::wstring(text.begin(), text.end());
}

// The plug-in object with its configuration, receiving from the URL.
class PluginReceiver
{
public:
  PluginReceiver(const std::string &url, const wchar_t *keepAliveInterval)
  {
    this->url = Wide(url);
    this->parameters.reset(new CParameterCollection());
    this->parameters->Add(new CParameter(L"Url", this->url.c_str()));
    if (keepAliveInterval != nullptr)
      this->parameters->Add(new CParameter(L"RtspKeepAliveInterval", keepAliveInterval));
    this->object.reset(new CVelmora_Protocol_Rtsp(this->parameters.get()));
  }

  IProtocolPlugin &Protocol() { return *this->object; }

  bool Start()
  {
    return SUCCEEDED(this->object->ParseUrl(this->parameters.get())) && SUCCEEDED(this->object->StartReceivingData(this->parameters.get()));
  }

  void Stop() { this->object->StopReceivingData(); }

private:
  std::wstring url;
  std::unique_ptr<CParameterCollection> parameters;
  std::unique_ptr<CVelmora_Protocol_Rtsp> object;
};

void ScriptSession(ScriptedRtspServer &server, const std::string &session)
{
  testsupport::ExpectAndAnswer(server, "OPTIONS",
                               ScriptedRtspServer::Ok("Public: OPTIONS, DESCRIBE, SETUP, TEARDOWN, PLAY, GET_PARAMETER\r\n"));
  testsupport::ExpectAndAnswer(server, "DESCRIBE", testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
  testsupport::ExpectAndAnswer(server, "SETUP", testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1", session));
  testsupport::ExpectAndAnswer(server, "PLAY", testsupport::PlayAnswer(session));
}

std::vector<Clock::time_point> KeepAliveTimes(const ScriptedRtspServer &server)
{
  std::vector<Clock::time_point> times;
  for (const ScriptedRequest &request : server.Requests())
    if (request.method == "GET_PARAMETER")
      times.push_back(request.received);
  return times;
}
} // namespace

struct ConfigurationCase
{
  const char *name;
  const wchar_t *value; // of "RtspKeepAliveInterval"; null: not given
  long long gapMs;      // between keep-alive requests; 0: none is sent
};

// Keep-alive requests a run waits for; a slower machine only makes the run longer.
constexpr size_t kKeepAlivesWanted = 4;

class PluginKeepAliveConfiguration : public ::testing::TestWithParam<ConfigurationCase>
{
};

TEST_P(PluginKeepAliveConfiguration, SetsTheInterval)
{
  testsupport::TemporaryLogFolder logFolder;
  ScriptedRtspServer server;
  // A session timeout of 1 s: the automatic interval is 1000 ms.
  ScriptSession(server, "12345678;timeout=1");
  server.SetIdleSession("12345678;timeout=1");
  server.Start();
  PluginReceiver receiver(server.Url(), GetParam().value);

  ASSERT_TRUE(receiver.Start());
  if (GetParam().gapMs == 0)
  {
    // Several automatic intervals (1 s) without a keep-alive.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  else
  {
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
    while (KeepAliveTimes(server).size() < kKeepAlivesWanted && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  receiver.Stop();
  const std::vector<Clock::time_point> times = KeepAliveTimes(server);
  if (GetParam().gapMs == 0)
  {
    EXPECT_TRUE(times.empty()) << times.size() << " keep-alive requests";
  }
  else
  {
    ASSERT_GE(times.size(), kKeepAlivesWanted);
    std::vector<long long> gaps;
    for (size_t i = 1; i < kKeepAlivesWanted; i++)
      gaps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(times[i] - times[i - 1]).count());
    testsupport::ExpectGaps(gaps, std::vector<long long>(gaps.size(), GetParam().gapMs));
  }
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
}

const ConfigurationCase kConfigurationCases[] = {
    {"not_given_follows_the_timeout", nullptr, 1000},
    {"zero_follows_the_timeout", L"0", 1000},
    {"milliseconds", L"400", 400},
    {"negative_is_off", L"-1", 0},
};

INSTANTIATE_TEST_SUITE_P(, PluginKeepAliveConfiguration, ::testing::ValuesIn(kConfigurationCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PluginEndOfStream, GoodbyeDeliversEveryByteThenTheFinalLengthAndTheEnd)
{
  testsupport::TemporaryLogFolder logFolder;
  std::vector<uint8_t> payload;
  std::vector<std::vector<uint8_t>> packets;
  for (uint16_t i = 0; i < 40; i++)
  {
    const std::vector<uint8_t> bytes = ScriptedRtspServer::CountingBytes(1316, i);
    packets.push_back(ScriptedRtspServer::RtpPacket(33, i, 90u * i, 0x11223344u, bytes));
    payload.insert(payload.end(), bytes.begin(), bytes.end());
  }
  ScriptedRtspServer server;
  ScriptSession(server, testsupport::kScriptedSession);
  server.Do([packets](ScriptedConnection &connection) {
    for (const auto &packet : packets)
      if (!connection.SendFrame(0, packet))
        return false;
    return connection.SendFrame(1, ScriptedRtspServer::RtcpGoodbye({0x11223344u}));
  });
  server.Start();
  PluginReceiver receiver(server.Url(), nullptr);
  ASSERT_TRUE(receiver.Start());

  std::vector<uint8_t> received;
  CReceiveData receiveData;
  bool shouldExit = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
  int64_t nextPosition = 0;
  while (!receiveData.GetEndOfStreamReached()->valid && Clock::now() < deadline)
  {
    ASSERT_EQ(receiver.Protocol().ReceiveData(&shouldExit, &receiveData), S_OK);
    CMediaPacketCollection *collection = receiveData.GetMediaPacketCollection();
    for (unsigned i = 0; i < collection->Count(); i++)
    {
      const CMediaPacket *packet = collection->ItemAt(i);
      EXPECT_EQ(packet->GetStartPosition(), nextPosition);
      const CLinearBuffer *buffer = packet->GetBuffer();
      received.insert(received.end(), buffer->GetReadPosition(), buffer->GetReadPosition() + buffer->OccupiedSize());
      nextPosition = packet->GetEndPosition() + 1;
    }
    collection->Clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(receiveData.GetEndOfStreamReached()->valid);
  EXPECT_EQ(received, payload);
  EXPECT_EQ(receiveData.GetEndOfStreamReached()->streamPosition, static_cast<int64_t>(payload.size()) - 1);
  EXPECT_TRUE(receiveData.GetTotalLength()->valid);
  EXPECT_FALSE(receiveData.GetTotalLength()->estimate);
  EXPECT_EQ(receiveData.GetTotalLength()->length, static_cast<int64_t>(payload.size()));
  receiver.Stop();
  EXPECT_EQ(server.Methods().back(), "TEARDOWN");
}
