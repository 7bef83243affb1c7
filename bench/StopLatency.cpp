// How long a stop takes, with the default settings (receive time-out 20 s, TEARDOWN bound 2 s):
// the plug-in is driven as a host drives it against the scripted server, and StopReceivingData is
// timed while the session plays (the server answers the TEARDOWN, or never does) and while the
// start waits for the answer to OPTIONS, DESCRIBE, SETUP or PLAY (the server stays silent there;
// the stop comes from a second thread 200 ms after the request arrived). Prints, per case, the
// median and the longest stop and how long the start went on after the stop began.
//
//   bench_StopLatency [--repeat N]      (default 5)

#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"

#include "common/ParameterCollection.h"
#include "host/IPlugin.h"
#include "host/IProtocolPlugin.h"
#include "plugin/Velmora_Protocol_Rtsp.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;
using testsupport::ScriptedRtspServer;

namespace
{
const char *const kMethods[] = {"OPTIONS", "DESCRIBE", "SETUP", "PLAY"};

double MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A well-answered session up to, not including, `stopAt` ("" for all of it).
void ScriptUntil(ScriptedRtspServer &server, const std::string &stopAt)
{
  for (const char *method : kMethods)
  {
    if (stopAt == method)
      return;
    if (std::strcmp(method, "OPTIONS") == 0)
      testsupport::ExpectAndAnswer(server, method, testsupport::OptionsAnswer());
    else if (std::strcmp(method, "DESCRIBE") == 0)
      testsupport::ExpectAndAnswer(server, method, testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
    else if (std::strcmp(method, "SETUP") == 0)
      testsupport::ExpectAndAnswer(server, method, testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1"));
    else
      testsupport::ExpectAndAnswer(server, method, testsupport::PlayAnswer());
  }
}

bool Received(const ScriptedRtspServer &server, const std::string &method)
{
  const std::vector<std::string> methods = server.Methods();
  return std::find(methods.begin(), methods.end(), method) != methods.end();
}

struct Sample
{
  double stopMs = 0;
  double startAfterStopMs = 0; // how long StartReceivingData went on after the stop began
  bool ok = false;
};

class Host
{
public:
  explicit Host(const std::string &url)
  {
    this->configuration.Add(new CParameter(L"Url", std::wstring(url.begin(), url.end()).c_str()));
    this->configuration.Add(new CParameter(L"RtspOpenConnectionMaximumAttempts", L"1"));
    this->plugin = CreatePluginInstance(&this->configuration);
    this->protocol = dynamic_cast<IProtocolPlugin *>(this->plugin);
    PluginConfiguration record{&this->configuration};
    this->plugin->Initialize(&record);
  }
  ~Host() { DestroyPluginInstance(this->plugin); }
  HRESULT Start()
  {
    const HRESULT parsed = this->protocol->ParseUrl(&this->configuration);
    return FAILED(parsed) ? parsed : this->protocol->StartReceivingData(&this->configuration);
  }
  IProtocolPlugin &Protocol() { return *this->protocol; }

private:
  CParameterCollection configuration;
  IPlugin *plugin = nullptr;
  IProtocolPlugin *protocol = nullptr;
};

Sample StopWhilePlaying(bool answerTeardown)
{
  Sample sample;
  ScriptedRtspServer server;
  ScriptUntil(server, "");
  server.SetIdleAnswers(answerTeardown);
  server.Start();
  Host host(server.Url());
  if (FAILED(host.Start()))
    return sample;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto stopStart = Clock::now();
  host.Protocol().StopReceivingData();
  sample.stopMs = MillisecondsBetween(stopStart, Clock::now());
  sample.ok = true;
  return sample;
}

Sample StopDuringStart(const std::string &silentAt)
{
  Sample sample;
  ScriptedRtspServer server;
  ScriptUntil(server, silentAt);
  server.SetIdleAnswers(false);
  server.Start();
  Host host(server.Url());
  std::atomic<bool> returned{false};
  Clock::time_point startEnd;
  std::thread starter([&] {
    host.Start();
    startEnd = Clock::now();
    returned = true;
  });
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!Received(server, silentAt) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto stopStart = Clock::now();
  host.Protocol().StopReceivingData();
  sample.stopMs = MillisecondsBetween(stopStart, Clock::now());
  starter.join();
  sample.startAfterStopMs = MillisecondsBetween(stopStart, startEnd);
  sample.ok = Received(server, silentAt);
  return sample;
}

void Print(const char *name, std::vector<Sample> samples, bool withStart)
{
  std::vector<double> stops;
  std::vector<double> starts;
  for (const Sample &sample : samples)
    if (sample.ok)
    {
      stops.push_back(sample.stopMs);
      starts.push_back(sample.startAfterStopMs);
    }
  if (stops.empty())
  {
    std::printf("  %-40s no run succeeded\n", name);
    return;
  }
  std::sort(stops.begin(), stops.end());
  std::sort(starts.begin(), starts.end());
  std::printf("  %-40s stop median %8.1f ms, longest %8.1f ms", name, stops[stops.size() / 2], stops.back());
  if (withStart)
    std::printf("; start ended %8.1f ms after the stop began (longest %8.1f ms)", starts[starts.size() / 2], starts.back());
  std::printf("  (%zu runs)\n", stops.size());
}
} // namespace

int main(int argc, char **argv)
{
  unsigned repeat = 5;
  for (int i = 1; i < argc; i++)
  {
    if (std::strcmp(argv[i], "--repeat") == 0 && i + 1 < argc)
      repeat = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    else
    {
      std::fprintf(stderr, "usage: %s [--repeat N]\n", argv[0]);
      return 1;
    }
  }
  testsupport::TemporaryLogFolder logFolder;
  std::printf("stop latency, default settings (receive time-out 20000 ms, TEARDOWN bound 2000 ms), %u runs each\n", repeat);
  for (const bool answer : {true, false})
  {
    std::vector<Sample> samples;
    for (unsigned i = 0; i < repeat; i++)
      samples.push_back(StopWhilePlaying(answer));
    Print(answer ? "playing, TEARDOWN answered" : "playing, TEARDOWN never answered", samples, false);
  }
  for (const char *method : kMethods)
  {
    std::vector<Sample> samples;
    for (unsigned i = 0; i < repeat; i++)
      samples.push_back(StopDuringStart(method));
    const std::string name = std::string("stop while the start waits for ") + method;
    Print(name.c_str(), samples, true);
  }
  return 0;
}
