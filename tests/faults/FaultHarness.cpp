/*
 * Runs the RTSP plug-in inside the test process as a host would, against a scripted server, and
 * measures what each run delivers, costs and leaves behind. FaultHost owns the plug-in and its
 * parameters; its pull loop calls ReceiveData, gathers the packets into one PullState and samples
 * buffers and memory after every call. The script helpers queue the server's answers in protocol
 * order, and the packet runs supply payloads whose bytes can be compared. A resource baseline has
 * to be taken before the server and host exist and checked after both are gone. Two more paths
 * leave the process: running the receiver tool, and running a scenario in a forked child that
 * reports through a pipe.
 */
#include "FaultHarness.h"

#include "tools/ToolProcess.h"

#include "common/ScopedMutexLock.h"
#include "plugin/Velmora_Protocol_Rtsp.h"
#include "session/RtspCurlInstance.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace faults
{
namespace
{
using testsupport::ScriptedConnection;
using testsupport::ScriptedRtspServer;

constexpr Milliseconds kBusyPause(1);
constexpr Milliseconds kIdlePause(5);
constexpr size_t kShownLogCharacters = 12000;

// Counts everything but names starting with a dot. The directory's own descriptor is in every
// reading of the descriptor folder, so it cancels out when two readings are compared.
size_t CountEntries(const char *folder)
{
  DIR *directory = opendir(folder);
  if (directory == nullptr)
    return 0;
  size_t count = 0;
  while (const dirent *entry = readdir(directory))
    if (entry->d_name[0] != '.')
      count++;
  closedir(directory);
  // The open directory itself is one of the entries of /proc/self/fd.
  return count;
}

// The plug-in's engine and data mutex, read the way its own code reads them. A pointer to a
// protected member may be formed through a derived class and used on the base object.
struct PluginFields : CVelmora_Protocol_Rtsp
{
  // SampleBuffers applies these two pointers to the real plug-in object; no PluginFields is ever
  // created.
  static constexpr CRtspCurlInstance *CVelmora_Protocol_Rtsp::*engine = &PluginFields::curlInstance;
  static constexpr HANDLE CVelmora_Protocol_Rtsp::*dataMutex = &PluginFields::dataMutex;
};

// The first session of a process initialises libcurl's global state (libcurl does that in its
// first curl_easy_init) and the platform layer's registries; these stay for the life of the
// process by design. One session against a closed port before any test makes them exist, so that
// each test can demand exactly as many threads and descriptors after its run as before it.
class GlobalStateWarmUp : public ::testing::Environment
{
public:
  void SetUp() override
  {
    const int port = UnusedLoopbackPort();
    FaultHost host("rtsp://127.0.0.1:" + std::to_string(port) + "/warm-up", {{L"RtspReceiveDataTimeout", L"1000"}});
    // The result is ignored: nothing listens on the port, so a failed start is expected, and only
    // its side effects matter.
    host.Start();
  }
};

// GoogleTest takes ownership and deletes the environment itself. Registering it in a static
// initialiser puts it in place before the tests run, and its SetUp comes ahead of the first of
// them.
const ::testing::Environment *const kWarmUp = ::testing::AddGlobalTestEnvironment(new GlobalStateWarmUp());
} // namespace

// ----- process resources -----

ResourceCounts CountResources()
{
  ResourceCounts counts;
  counts.threads = CountEntries("/proc/self/task");
  counts.descriptors = CountEntries("/proc/self/fd");
  return counts;
}

// Polls every 10 ms, as threads and descriptors may take a moment to disappear. It returns the
// last reading whether or not the baseline was reached, so the caller has to compare. With a
// baseline of 3 threads and 10 descriptors, 4 and 10 keeps waiting, while 3 and 9 returns at once.
ResourceCounts WaitForResources(const ResourceCounts &baseline, Milliseconds timeout)
{
  const auto deadline = Clock::now() + timeout;
  ResourceCounts counts = CountResources();
  while ((counts.threads > baseline.threads || counts.descriptors > baseline.descriptors) && Clock::now() < deadline)
  {
    std::this_thread::sleep_for(Milliseconds(10));
    counts = CountResources();
  }
  return counts;
}

namespace
{
// The field must include its colon and start the line. The number parser skips the blanks and
// stops at the unit, so "VmRSS:   5120 kB" gives 5120. A field that is not found gives 0.
size_t StatusKib(const std::string &field)
{
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0)
      return static_cast<size_t>(std::strtoull(line.c_str() + field.size(), nullptr, 10));
  return 0;
}
} // namespace

size_t ResidentKib()
{
  return StatusKib("VmRSS:");
}

size_t PeakResidentKib()
{
  return StatusKib("VmHWM:");
}

void ResetPeakResident()
{
  // On Linux, writing 5 here sets the peak resident size back to the current one, so that a later
  // peak belongs to what ran after this call. The temporary stream is flushed and closed at the
  // end of the statement.
  std::ofstream("/proc/self/clear_refs") << "5";
}

bool ResidentMemoryIsMeaningful()
{
  // AddressSanitizer adds shadow memory and holds freed blocks back, so resident sizes then say
  // little about the code under test.
  return !testsupport::IsAddressSanitized();
}

std::string DescribeDescriptors()
{
  std::ostringstream text;
  DIR *directory = opendir("/proc/self/fd");
  if (directory == nullptr)
    return "";
  while (const dirent *entry = readdir(directory))
  {
    if (entry->d_name[0] == '.')
      continue;
    char target[PATH_MAX] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    // readlink writes no terminator; the zeroed array and the one byte held back supply it.
    const ssize_t length = readlink(link.c_str(), target, sizeof(target) - 1);
    text << "  " << entry->d_name << " -> " << (length > 0 ? target : "?") << "\n";
  }
  closedir(directory);
  return text.str();
}

// The baseline is whatever exists at this moment, so construct this before the objects under test.
LeftoverCheck::LeftoverCheck() : baseline(CountResources())
{
}

void LeftoverCheck::Check() const
{
  const ResourceCounts after = WaitForResources(this->baseline);
  // Equality is demanded, so a count that falls below the baseline fails too.
  EXPECT_EQ(after.threads, this->baseline.threads) << "threads left behind";
  EXPECT_EQ(after.descriptors, this->baseline.descriptors) << "descriptors left behind:\n" << DescribeDescriptors();
}

// ----- the plug-in as a host drives it -----

FaultHost::FaultHost(const std::string &url, const Parameters &parameters)
{
  // The collection belongs to this object and also goes to the plug-in, so it has to outlive the
  // plug-in.
  this->configuration = new CParameterCollection();
  const std::wstring wideUrl = Wide(url);
  this->configuration->Add(new CParameter(L"Url", wideUrl.c_str()));
  for (const auto &[name, value] : parameters)
    this->configuration->Add(new CParameter(name.c_str(), value.c_str()));
  this->plugin = CreatePluginInstance(this->configuration);
  this->protocol = dynamic_cast<IProtocolPlugin *>(this->plugin);
  // A failure is only recorded here, since a constructor cannot return one; the other methods
  // therefore check for null pointers themselves.
  if (this->plugin == nullptr || this->protocol == nullptr)
    ADD_FAILURE() << "the plug-in could not create an instance";
  else
  {
    PluginConfiguration record{this->configuration};
    this->plugin->Initialize(&record);
  }
}

FaultHost::~FaultHost()
{
  this->ShowLogOnFailure();
  // The plug-in goes first, because it was created with the configuration deleted next.
  this->Destroy();
  delete this->configuration;
}

HRESULT FaultHost::ParseUrl()
{
  return (this->protocol != nullptr) ? this->protocol->ParseUrl(this->configuration) : E_POINTER;
}

HRESULT FaultHost::Start()
{
  // This is also the null check: without a protocol ParseUrl returns E_POINTER, and the calls
  // below are not reached.
  const HRESULT parsed = this->ParseUrl();
  if (FAILED(parsed))
    return parsed;
  const auto start = Clock::now();
  const HRESULT result = this->protocol->StartReceivingData(this->configuration);
  // Covers StartReceivingData alone; a URL that fails to parse leaves the duration untouched.
  this->startDuration = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
  return result;
}

// Returns true when the condition holds or the stream has ended, so true alone does not prove the
// condition. State gathered by earlier calls counts as well.
bool FaultHost::Pull(const std::function<bool(const PullState &)> &done, Milliseconds timeout)
{
  if (this->protocol == nullptr)
    return false;
  const auto deadline = Clock::now() + timeout;
  bool shouldExit = false;
  for (;;)
  {
    // Tested before the deadline, so data taken in the last round still counts. With a timeout of
    // 0 the state is judged without calling the plug-in.
    if (done(this->state) || this->state.endOfStream)
      return true;
    if (Clock::now() >= deadline)
      return false;
    const size_t before = this->state.bytes.size();
    this->protocol->ReceiveData(&shouldExit, &this->receiveData);
    this->TakePackets();
    this->Sample();
    // Short pause while data flows, longer when the last call brought none, so that waiting does
    // not burn a processor.
    std::this_thread::sleep_for(this->state.bytes.size() > before ? kBusyPause : kIdlePause);
  }
}

// Counts the bytes stored since the host was created, not those of this call. With an observer set
// nothing is stored, so any count above 0 is never reached.
bool FaultHost::PullBytes(size_t count, Milliseconds timeout)
{
  return this->Pull([count](const PullState &pulled) { return pulled.bytes.size() >= count; }, timeout);
}

bool FaultHost::PullUntilEnd(Milliseconds timeout)
{
  // The condition never holds, so only the end of the stream or the deadline stops the loop.
  this->Pull([](const PullState &) { return false; }, timeout);
  return this->state.endOfStream;
}

// Comes back early if the stream ends.
void FaultHost::PullFor(Milliseconds duration)
{
  this->Pull([](const PullState &) { return false; }, duration);
}

bool FaultHost::IsConnected()
{
  return this->protocol != nullptr && this->protocol->IsConnected();
}

// Moves the result of one ReceiveData call into the state. End positions are inclusive: a first
// packet of 1316 bytes has to span 0 to 1315, and the next one has to start at 1316.
void FaultHost::TakePackets()
{
  CMediaPacketCollection *packets = this->receiveData.GetMediaPacketCollection();
  for (unsigned i = 0; i < packets->Count(); i++)
  {
    const CMediaPacket *packet = packets->ItemAt(i);
    const CLinearBuffer *buffer = packet->GetBuffer();
    const unsigned length = (buffer != nullptr) ? buffer->OccupiedSize() : 0;
    this->state.packets++;
    if (this->observer)
    {
      // The observer replaces storing, which keeps memory flat in long runs; the position check is
      // skipped along with it.
      this->observer(packet->GetStartPosition(), (buffer != nullptr) ? buffer->GetReadPosition() : nullptr, length);
      continue;
    }
    // The size before the insert is the position this packet has to start at, so it must be read
    // first.
    const int64_t start = static_cast<int64_t>(this->state.bytes.size());
    if (packet->GetStartPosition() != start || packet->GetEndPosition() != start + length - 1)
      this->state.positionsContiguous = false;
    if (length > 0)
      this->state.bytes.insert(this->state.bytes.end(), buffer->GetReadPosition(), buffer->GetReadPosition() + length);
  }
  // The same receive object goes into the next call; packets left in it would be counted twice.
  packets->Clear();

  const CSetTotalLength *total = this->receiveData.GetTotalLength();
  if (total->valid)
  {
    this->state.totalLength = total->length;
    // The latest report wins, and a length counts as final only when it is not marked as an
    // estimate.
    this->state.finalLength = !total->estimate;
  }
  const CEndOfStreamReached *end = this->receiveData.GetEndOfStreamReached();
  if (end->valid)
  {
    // Never reset, so every later Pull returns at once.
    this->state.endOfStream = true;
    this->state.endPosition = end->streamPosition;
  }
}

// Runs once per pull round, so a peak that rises and falls between two rounds is not seen.
void FaultHost::Sample()
{
  const BufferSample sample = this->SampleBuffers();
  this->state.peakSessionCapacity = std::max(this->state.peakSessionCapacity, sample.sessionCapacity);
  this->state.peakTrackCapacity = std::max(this->state.peakTrackCapacity, sample.trackCapacity);
  const size_t resident = ResidentKib();
  // Zero means that no sample has been taken yet; the first reading stays as the starting point.
  if (this->state.firstResidentKib == 0)
    this->state.firstResidentKib = resident;
  this->state.peakResidentKib = std::max(this->state.peakResidentKib, resident);
}

// Follows the chain from plug-in to engine to session to track and returns what it has so far at
// the first missing link. The engine flag tells a missing engine from one with no session.
BufferSample FaultHost::SampleBuffers() const
{
  BufferSample sample;
  CVelmora_Protocol_Rtsp *object = dynamic_cast<CVelmora_Protocol_Rtsp *>(this->plugin);
  if (object == nullptr)
    return sample;
  // Called on the pulling thread between host calls, so the engine cannot go away meanwhile; the
  // buffers themselves are the worker's, read under the data mutex as ReceiveData reads them.
  CRtspCurlInstance *engine = object->*PluginFields::engine;
  if (engine == nullptr)
    return sample;
  // Held until the function returns, because the track's buffer further down is read under it too.
  ScopedMutexLock lock(object->*PluginFields::dataMutex);
  sample.engine = true;
  CRtspDownloadResponse *session = engine->GetRtspDownloadResponse();
  if (session == nullptr)
    return sample;
  if (const CLinearBuffer *received = session->GetReceivedData())
  {
    sample.sessionCapacity = received->GetSize();
    sample.sessionOccupied = received->OccupiedSize();
  }
  CRtspTrackCollection *tracks = session->GetRtspTracks();
  // Only the first track is measured; the scripted session descriptions here offer just one.
  CRtspTrack *track = (tracks != nullptr && tracks->Count() > 0) ? tracks->ItemAt(0) : nullptr;
  if (track != nullptr && track->GetDownloadResponse() != nullptr && track->GetDownloadResponse()->GetReceivedData() != nullptr)
    sample.trackCapacity = track->GetDownloadResponse()->GetReceivedData()->GetSize();
  return sample;
}

Milliseconds FaultHost::Stop()
{
  if (this->protocol == nullptr)
    return Milliseconds(0);
  const auto start = Clock::now();
  this->protocol->StopReceivingData();
  return std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
}

Milliseconds FaultHost::ClearSession()
{
  if (this->protocol == nullptr)
    return Milliseconds(0);
  const auto start = Clock::now();
  this->protocol->ClearSession();
  return std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
}

// May be called by the test and again by the destructor: the second call finds a null pointer and
// returns. Clearing both pointers also sends the other methods down their null branches.
void FaultHost::Destroy()
{
  if (this->plugin == nullptr)
    return;
  this->Stop();
  DestroyPluginInstance(this->plugin);
  this->plugin = nullptr;
  this->protocol = nullptr;
}

bool FaultHost::LogContains(const std::wstring &text) const
{
  return Contains(this->Log(), text);
}

size_t FaultHost::LogCount(const std::wstring &text) const
{
  const std::wstring log = this->Log();
  size_t count = 0;
  // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa".
  for (size_t at = log.find(text); at != std::wstring::npos; at = log.find(text, at + 1))
    count++;
  return count;
}

void FaultHost::ShowLogOnFailure() const
{
  if (!::testing::Test::HasFailure())
    return;
  const std::wstring log = this->Log();
  // Only the last 12000 characters are shown, where the failure is most likely to be explained.
  const std::wstring tail = log.size() > kShownLogCharacters ? log.substr(log.size() - kShownLogCharacters) : log;
  std::fprintf(stderr, "--- end of the plug-in's log ---\n%ls\n", tail.c_str());
}

// ----- scripts -----

Parameters RunParameters(unsigned timeoutMs, Transport transport)
{
  // A single attempt makes the first failure final, so a test sees it directly and not after a
  // retry.
  Parameters parameters = {{L"RtspReceiveDataTimeout", std::to_wstring(timeoutMs)},
                           {L"RtspOpenConnectionMaximumAttempts", L"1"}};
  if (transport == Transport::Udp)
  {
    parameters.push_back({L"RtspUdpPreference", L"0"});
    parameters.push_back({L"RtspSameConnectionTcpPreference", L"1"});
  }
  return parameters;
}

namespace
{
// The order is the protocol's and both script builders walk it, so it decides the order in which
// the server expects requests.
const char *const kSessionMethods[] = {"OPTIONS", "DESCRIBE", "SETUP", "PLAY"};

// The data socket matters only for a UDP SETUP, where the control socket has to be the next index.
// PLAY is the last branch, so an unknown method would be scripted with its answer.
void ExpectAndAnswerWell(ScriptedRtspServer &server, const std::string &method, Transport transport, size_t dataSocket)
{
  if (method == "OPTIONS")
    testsupport::ExpectAndAnswer(server, method, testsupport::OptionsAnswer());
  else if (method == "DESCRIBE")
    testsupport::ExpectAndAnswer(server, method,
                                 testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), server.Url() + "/"));
  else if (method == "SETUP" && transport == Transport::Udp)
    testsupport::ExpectUdpSetup(server, dataSocket, dataSocket + 1);
  else if (method == "SETUP")
    testsupport::ExpectAndAnswer(server, method, testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1"));
  else
    testsupport::ExpectAndAnswer(server, method, testsupport::PlayAnswer());
}
} // namespace

// Scripts good answers for the methods before stopAt and leaves stopAt itself to the caller:
// "SETUP" scripts OPTIONS and DESCRIBE. A name outside the table scripts all four. The result is
// the data socket's index, or SIZE_MAX for interleaved transport.
size_t ScriptSessionUntil(ScriptedRtspServer &server, Transport transport, const std::string &stopAt)
{
  size_t dataSocket = SIZE_MAX;
  if (transport == Transport::Udp)
  {
    dataSocket = server.AddUdpSocket();
    // Added straight after the data socket, because the SETUP step addresses it as dataSocket + 1.
    server.AddUdpSocket();
  }
  for (const char *method : kSessionMethods)
  {
    if (method == stopAt)
      break;
    ExpectAndAnswerWell(server, method, transport, dataSocket);
  }
  return dataSocket;
}

void ScriptSessionAnswering(ScriptedRtspServer &server, const std::string &method, const std::string &answer, bool rest)
{
  bool replaced = false;
  for (const char *next : kSessionMethods)
  {
    // With DESCRIBE replaced and rest false, OPTIONS gets its good answer, DESCRIBE the given one,
    // and the script ends before SETUP. With rest true, SETUP and PLAY follow with good answers.
    if (replaced && !rest)
      return;
    if (next == method)
      server.ExpectMethod(method).Reply(answer);
    else
      ExpectAndAnswerWell(server, next, Transport::Interleaved, SIZE_MAX);
    replaced = replaced || next == method;
  }
}

void SilenceAfterScript(ScriptedRtspServer &server)
{
  server.SetIdleAnswers(false);
}

// Gives 0 until a SETUP has arrived, so call it from a script step that runs after that exchange.
// With several SETUP requests the last one that sets the port wins.
unsigned ClientDataPort(const ScriptedRtspServer &server)
{
  unsigned data = 0;
  unsigned control = 0;
  for (const testsupport::ScriptedRequest &request : server.Requests())
    if (request.method == "SETUP")
      request.ClientPorts(data, control);
  return data;
}

// The joined payload is what a receiver has to deliver, byte for byte. The cast lets the sequence
// number wrap as RTP does: 65535 is followed by 0.
PacketRun MakePacketRun(size_t count, size_t payloadSize, uint32_t seed, uint16_t firstSequence)
{
  PacketRun run;
  for (size_t i = 0; i < count; i++)
  {
    const uint16_t sequence = static_cast<uint16_t>(firstSequence + i);
    // The seed moves on with each packet, so payloads differ and a lost or swapped packet shows up
    // in the comparison.
    const std::vector<uint8_t> payload = ScriptedRtspServer::CountingBytes(payloadSize, seed + static_cast<uint32_t>(i));
    run.packets.push_back(ScriptedRtspServer::RtpPacket(33, sequence, 90u * sequence, 0x0BADCAFEu, payload));
    run.payload.insert(run.payload.end(), payload.begin(), payload.end());
  }
  return run;
}

std::vector<uint8_t> Bytes(const std::string &text)
{
  return std::vector<uint8_t>(text.begin(), text.end());
}

// ----- velmora-receive -----

ToolRun RunReceiver(const std::string &url, const std::vector<std::string> &arguments, Milliseconds timeout)
{
  testsupport::TemporaryFolder folder;
  const std::string output = folder.Path() + "/out.ts";
  const std::string stats = folder.Path() + "/stats.json";
  std::vector<std::string> all = {"-q", "--log-dir", folder.Path(), "-o", output, "--stats", stats};
  // The caller's arguments follow the fixed ones, and the URL comes last.
  all.insert(all.end(), arguments.begin(), arguments.end());
  all.push_back(url);
  const auto start = Clock::now();
  const ToolResult result = ::RunTool(all, timeout);
  ToolRun run;
  run.duration = std::chrono::duration_cast<Milliseconds>(Clock::now() - start);
  run.exitCode = result.exitCode;
  run.err = result.err;
  // Both files are read into the result while the temporary folder still exists.
  run.stats = testsupport::ReadFileText(stats);
  run.output = testsupport::ReadFileBytes(output);
  return run;
}


std::string CauseLine(const std::string &err)
{
  const std::string prefix = "velmora-receive: ";
  const size_t start = err.find(prefix);
  if (start == std::string::npos)
    return "";
  const size_t end = err.find('\n', start);
  // The length leaves out the 17 characters of the prefix: in "velmora-receive: lost\n" the line
  // ends at 21, and 21 - 0 - 17 = 4 gives "lost". Without a line break the rest of the text is
  // taken.
  return err.substr(start + prefix.size(), end == std::string::npos ? std::string::npos : end - start - prefix.size());
}

bool Contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

bool Contains(const std::wstring &text, const std::wstring &part)
{
  return text.find(part) != std::wstring::npos;
}
std::wstring Wide(const std::string &text)
{
  // Widens byte by byte, which is right for ASCII text only; nothing is decoded.
  return std::wstring(text.begin(), text.end());
}

// ----- a run in a child process -----

ChildOutcome RunInChild(const std::function<std::string()> &scenario, uint64_t addressLimit, Milliseconds bound)
{
  // The child sends its peak memory, a line break and the scenario's report through the pipe; the
  // parent reads until the pipe closes, then collects the exit status.
  ChildOutcome outcome;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0)
  {
    outcome.report = "no pipe";
    return outcome;
  }
  const pid_t child = fork();
  if (child == 0)
  {
    close(pipeEnds[0]);
    // AddressSanitizer reserves far more address space than a useful limit would allow, so the
    // limit is left out there.
    if (addressLimit != 0 && ResidentMemoryIsMeaningful())
    {
      const rlimit limit{static_cast<rlim_t>(addressLimit), static_cast<rlim_t>(addressLimit)};
      setrlimit(RLIMIT_AS, &limit);
    }
    std::string report;
    // An exception must not leave this block, or it would unwind into the child's copy of the test
    // runner.
    try
    {
      report = scenario();
    }
    catch (...)
    {
      report = "the scenario threw";
    }
    // Read after the scenario, so that the peak includes it.
    report = std::to_string(PeakResidentKib()) + "\n" + report;
    const char *at = report.data();
    size_t left = report.size();
    while (left > 0)
    {
      // One write may take only a part of the text, hence the loop.
      const ssize_t written = write(pipeEnds[1], at, left);
      if (written <= 0)
        break;
      at += written;
      left -= static_cast<size_t>(written);
    }
    // Skips exit handlers and static destructors and does not flush output buffers copied from the
    // parent, which would otherwise appear twice.
    _exit(0);
  }
  // While the parent holds a write end, read would never report the end of the data.
  close(pipeEnds[1]);
  std::string text;
  const auto deadline = Clock::now() + bound;
  for (;;)
  {
    // Recomputed in every round, so the bound covers the whole run and not each wait.
    const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
    pollfd entry{pipeEnds[0], POLLIN, 0};
    if (left <= 0 || poll(&entry, 1, static_cast<int>(left)) <= 0)
    {
      kill(child, SIGKILL);
      outcome.report = "the child did not end within the bound";
      break;
    }
    char buffer[4096];
    const ssize_t got = read(pipeEnds[0], buffer, sizeof(buffer));
    // Zero means that the last write end is closed, normally because the child has ended.
    if (got <= 0)
      break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  int status = 0;
  // Also needed after the kill: it collects the child, which would otherwise stay as a zombie.
  waitpid(child, &status, 0);
  outcome.exited = WIFEXITED(status);
  outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  const size_t newline = text.find('\n');
  // A child that died before reporting leaves no line break, and the peak keeps its initial value.
  if (newline != std::string::npos)
  {
    outcome.peakKib = std::stoul(text.substr(0, newline));
    // Appended, so that a message about the bound set above is kept. For "20480\nok" the peak is
    // 20480 and the report "ok".
    outcome.report += text.substr(newline + 1);
  }
  return outcome;
}
} // namespace faults
