#include "tools/velmora-receive/Receiver.h"

#include "host/ReceiveData.h"
#include "platform/Folder.h"
#include "platform/TextConversion.h"
#include "tools/velmora-receive/FailureCause.h"
#include "tools/velmora-receive/Output.h"
#include "tools/velmora-receive/PullPause.h"
#include "tools/velmora-receive/PluginHost.h"
#include "tools/velmora-receive/PluginLog.h"
#include "tools/velmora-receive/Probe.h"
#include "tools/velmora-receive/Progress.h"
#include "tools/velmora-receive/SessionReport.h"
#include "tools/velmora-receive/Stats.h"
#include "tools/velmora-receive/UrlCheck.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

const char *const kDataSubfolder = "/Team Ferrowen/Ferrowen TV Server/log";
// Between two starts of a session.
constexpr std::chrono::milliseconds kRetryPause(250);
// How often a start's watcher looks for a stop signal.
constexpr std::chrono::milliseconds kStopWatchPause(10);

// Set by the signal handler, read by the thread that pulls and by the one that watches a start: a
// lock-free atomic, which a handler may write.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// When the first stop signal came (CLOCK_MONOTONIC, nanoseconds).
volatile sig_atomic_t firstSignalSeconds = 0;
volatile sig_atomic_t firstSignalNanoseconds = 0;
constexpr long kRepeatWindowNanoseconds = 1000000000L;

// The first SIGINT or SIGTERM asks for a clean stop. One that follows within a second is the same
// request again (GNU timeout signals the child and then its whole group); a later one ends the
// process at once, as the signal does by default.
void OnStopSignal(int number)
{
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (stopSignal.load() == 0)
  {
    firstSignalSeconds = static_cast<sig_atomic_t>(now.tv_sec);
    firstSignalNanoseconds = static_cast<sig_atomic_t>(now.tv_nsec);
    stopSignal.store(number);
    return;
  }
  const long long elapsed = (static_cast<long long>(now.tv_sec) - firstSignalSeconds) * 1000000000LL +
                            (now.tv_nsec - firstSignalNanoseconds);
  if (elapsed < kRepeatWindowNanoseconds)
    return;
  signal(number, SIG_DFL);
  raise(number);
}

void InstallStopSignals()
{
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // One handler runs at a time: the second signal waits for the first to be recorded.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool StopRequested()
{
  return stopSignal.load() != 0;
}

// A start runs on this thread while a second one watches for a stop signal and stops the start
// from there: Ctrl-C does not wait for an answer the server leaves out.
HRESULT StartStoppable(IProtocolPlugin &protocol, CParameterCollection &configuration)
{
  std::atomic<bool> startEnded{false};
  std::thread watcher([&protocol, &startEnded] {
    while (!startEnded.load())
    {
      if (StopRequested())
      {
        protocol.StopReceivingData();
        return;
      }
      std::this_thread::sleep_for(kStopWatchPause);
    }
  });
  const HRESULT started = protocol.StartReceivingData(&configuration);
  startEnded = true;
  watcher.join();
  return started;
}

double SecondsBetween(Clock::time_point from, Clock::time_point to)
{
  return std::chrono::duration<double>(to - from).count();
}

std::string HexResult(HRESULT result)
{
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(result));
  return text;
}

// "1 attempt", "3 attempts".
std::string Counted(uint64_t count, const char *noun)
{
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

enum class PullOutcome
{
  Done,
  Stalled,
  OutputFailed,
};

// Tenths of a second, rounded down: "2.0" for a two-second run that took a few milliseconds more.
std::string Tenths(double seconds)
{
  char text[32];
  std::snprintf(text, sizeof(text), "%.1f", std::floor(seconds * 10.0) / 10.0);
  return text;
}

std::string WithReason(const std::string &line, const std::string &reason)
{
  return reason.empty() ? line : line + " (" + reason + ")";
}

class Receiver
{
public:
  explicit Receiver(const ReceiveOptions &options) : options(options), progress(!options.quiet)
  {
    this->stats.url = EscapeControlCharacters(options.url);
  }

  int Run();

private:
  bool PrepareLogFolder(std::string &error);
  int Receive(IProtocolPlugin &protocol, CParameterCollection &configuration, PluginLogTail &tail,
              const std::string &instance);
  PullOutcome Pull(IProtocolPlugin &protocol);
  void TakeNegotiated(const std::vector<LogLine> &lines);
  void TakeTrackFigures(const std::vector<LogLine> &lines);
  std::string EndReason(PullOutcome outcome, const std::vector<LogLine> &lines) const;
  int FinishWithoutMedia(const std::string &why);
  int Probe(IProtocolPlugin &protocol, CParameterCollection &configuration, PluginLogTail &tail,
            const std::string &instance);
  int FinishProbe(int exitCode, const ProbeReport &report, const std::string &error);
  bool TakePackets(CReceiveData &receiveData, uint64_t &arrived);
  bool LimitReached() const;
  std::string CauseFromLog(const PluginLogTail &tail, const std::string &instance) const;
  int Finish(int exitCode, const std::string &error);
  void WriteStats();
  double ReceivingSeconds() const;

  const ReceiveOptions &options;
  ReceiveStats stats;
  OutputSink output;
  ProgressLine progress;
  std::string outputError;
  std::string logPath;
  bool receivingStarted = false;
  Clock::time_point receivingStart;
  Clock::time_point attemptStart;
  Clock::time_point lastData;
  NegotiatedSession session;
  std::string trackLabel; // "video H264 + audio MPA" for the progress line
  Clock::time_point end;
  int64_t lengthEstimate = 0;
  // The stream position the next packet of this attempt starts at when nothing was dropped.
  int64_t nextPosition = 0;
};

int Receiver::Run()
{
  InstallStopSignals();
  // Refused before anything is opened or sent.
  const std::string urlProblem = FindUrlProblem(this->options.url);
  if (!urlProblem.empty())
    return this->Finish(2, "URL refused: " + urlProblem);
  std::string error;
  if (!this->PrepareLogFolder(error))
    return this->Finish(1, error);
  if (!this->output.Open(this->options.output, error))
    return this->Finish(1, error);

  PluginLibrary library;
  const std::string pluginPath = this->options.pluginPath.empty() ? DefaultPluginPath() : this->options.pluginPath;
  if (!library.Load(pluginPath, error))
    return this->Finish(3, error);
  ParameterList parameters = this->options.parameters;
  // The plug-in's start then ends after DESCRIBE and logs what the server offers.
  if (this->options.probe)
    SetParameter(parameters, "RtspDescribeOnly", "1");
  std::unique_ptr<CParameterCollection> configuration = BuildConfiguration(this->options.url, parameters);
  if (configuration == nullptr)
    return this->Finish(3, "out of memory while building the configuration");

  PluginLogTail tail(this->logPath, this->logPath.substr(0, this->logPath.size() - 3) + "bak");
  PluginInstance instance(library, configuration.get());
  if (!instance.IsCreated())
    return this->Finish(3, "the plug-in could not create an instance");
  const std::string instanceText = instance.InstanceText();
  PluginConfiguration pluginConfiguration{configuration.get()};
  instance.Plugin()->Initialize(&pluginConfiguration);

  const HRESULT parsed = instance.Protocol()->ParseUrl(configuration.get());
  if (FAILED(parsed))
  {
    const std::string cause = this->CauseFromLog(tail, instanceText);
    return this->Finish(2, "URL refused: " + (cause.empty() ? "the plug-in answered " + HexResult(parsed) : cause));
  }
  if (this->options.probe)
    return this->Probe(*instance.Protocol(), *configuration, tail, instanceText);
  return this->Receive(*instance.Protocol(), *configuration, tail, instanceText);
}

// One start that ends with DESCRIBE; what the server offers is read from the plug-in's log.
int Receiver::Probe(IProtocolPlugin &protocol, CParameterCollection &configuration, PluginLogTail &tail,
                    const std::string &instance)
{
  if (this->logPath.empty())
    return this->FinishProbe(1, ProbeReport(), "--probe reads the plug-in's log, and no log folder can be used (give --log-dir)");
  tail.Mark();
  const HRESULT started = StartStoppable(protocol, configuration);
  const std::vector<LogLine> lines = tail.ReadSinceMark(instance);
  protocol.StopReceivingData();
  const ProbeReport report = ReadProbeReport(lines);
  if (FAILED(started) || !report.described)
  {
    const std::string cause = this->CauseFromLog(tail, instance);
    return this->FinishProbe(3, report, "could not describe: " +
                                          (cause.empty() ? "the plug-in answered " + HexResult(started) : cause));
  }
  std::fputs(FormatProbeText(report).c_str(), stdout);
  return this->FinishProbe(0, report, "");
}

int Receiver::FinishProbe(int exitCode, const ProbeReport &report, const std::string &error)
{
  const std::string shown = EscapeControlCharacters(MaskPassword(error));
  if (!shown.empty())
    std::fprintf(stderr, "velmora-receive: %s\n", shown.c_str());
  struct stat logStatus = {};
  if (exitCode != 0 && !this->logPath.empty() && stat(this->logPath.c_str(), &logStatus) == 0 && logStatus.st_size > 0)
    std::fprintf(stderr, "velmora-receive: the log is at %s\n", this->logPath.c_str());
  if (this->options.statsPath.empty())
    return exitCode;
  const std::string json = FormatProbeJson(report, this->options.url, exitCode, shown);
  if (this->options.statsPath == "-")
    std::fputs(json.c_str(), stderr);
  else if (!(std::ofstream(this->options.statsPath, std::ios::binary | std::ios::trunc) << json))
    std::fprintf(stderr, "velmora-receive: cannot write the stats to '%s'\n", this->options.statsPath.c_str());
  return exitCode;
}

// With --log-dir the folder must be usable: the run is refused before anything is sent. Without
// it, a data folder that cannot take the log only leaves the run without a log.
bool Receiver::PrepareLogFolder(std::string &error)
{
  std::error_code problem;
  if (!this->options.logDir.empty())
  {
    const std::filesystem::path absolute = std::filesystem::absolute(this->options.logDir, problem);
    if (!problem)
      setenv("VELMORA_APPDATA", absolute.lexically_normal().string().c_str(), 1);
  }
  wchar_t folder[MAX_PATH_CHARS];
  if (problem || !GetCommonAppDataFolder(folder))
  {
    if (this->options.logDir.empty())
      return true;
    error = "cannot use the log folder '" + this->options.logDir + "': " +
            (problem ? problem.message() : std::string("the path is too long"));
    return false;
  }
  const std::string logFolder = WideToUtf8String(folder) + kDataSubfolder;
  const std::string logPath = logFolder + "/Velmora.log";
  std::filesystem::create_directories(logFolder, problem);
  // The plug-in creates or appends to the log there; a folder it cannot write to gives no log.
  const bool writable = !problem && access(logFolder.c_str(), W_OK | X_OK) == 0 &&
                        (access(logPath.c_str(), F_OK) != 0 || access(logPath.c_str(), W_OK) == 0);
  const int accessError = errno;
  if (writable)
  {
    this->logPath = logPath;
    return true;
  }
  if (this->options.logDir.empty())
    return true;
  error = "cannot use the log folder '" + this->options.logDir + "': " +
          (problem ? problem.message() : std::string(std::strerror(accessError)) + " (" + logFolder + ")");
  return false;
}

int Receiver::Receive(IProtocolPlugin &protocol, CParameterCollection &configuration, PluginLogTail &tail,
                      const std::string &instance)
{
  const unsigned maximumAttempts = std::max(1u, protocol.GetOpenConnectionMaximumAttempts());
  const std::string server = ServerOfUrl(this->options.url);
  std::string startFailure; // why the last attempt could not start; empty when it started
  std::string stall;        // how the last session that brought media stopped
  std::string noMedia;      // why the last session that played brought nothing
  for (unsigned attempt = 1; attempt <= maximumAttempts && !StopRequested() && !this->LimitReached(); attempt++)
  {
    if (attempt > 1)
      std::this_thread::sleep_for(kRetryPause);
    this->stats.attempts = attempt;
    tail.Mark();
    const HRESULT started = StartStoppable(protocol, configuration);
    if (FAILED(started) && StopRequested())
    {
      // Stopped by a signal while the server was awaited: no failure of the server's.
      protocol.StopReceivingData();
      startFailure.clear();
      noMedia = "stopped during the start";
      break;
    }
    if (FAILED(started))
    {
      protocol.StopReceivingData();
      const std::string cause = this->CauseFromLog(tail, instance);
      startFailure = cause.empty() ? "the plug-in could not start receiving (" + HexResult(started) + ")" : cause;
      // The server's answer stays the same however often it is asked.
      if (IsPermanentFailure(startFailure))
        break;
      continue;
    }
    startFailure.clear();
    this->TakeNegotiated(this->logPath.empty() ? std::vector<LogLine>() : tail.ReadSinceMark(instance));
    // Each start begins the stream positions anew.
    this->nextPosition = 0;
    if (!this->receivingStarted)
    {
      this->receivingStarted = true;
      this->receivingStart = Clock::now();
    }
    const uint64_t bytesBefore = this->stats.bytes;
    const PullOutcome outcome = this->Pull(protocol);
    protocol.StopReceivingData();
    const std::vector<LogLine> lines = this->logPath.empty() ? std::vector<LogLine>() : tail.ReadSinceMark(instance);
    this->stats.endReason = this->EndReason(outcome, lines);
    this->stats.rtp = ReadReception(lines);
    this->TakeTrackFigures(lines);
    if (outcome == PullOutcome::OutputFailed)
      return this->Finish(1, this->outputError);
    const bool brought = this->stats.bytes > bytesBefore;
    if (outcome == PullOutcome::Done)
      return (this->stats.bytes > 0) ? this->Finish(0, "") : this->FinishWithoutMedia(WhyNoMedia(lines, this->session));
    char silence[64];
    std::snprintf(silence, sizeof(silence), "no data for %.1f s", protocol.GetReceiveDataTimeout() / 1000.0);
    if (brought)
    {
      const std::string why = WhyMediaStopped(lines, server);
      stall = (why.empty() ? std::string(silence) : why) + ", after " +
              Tenths(SecondsBetween(this->attemptStart, this->lastData)) + " s of media";
      noMedia.clear();
    }
    else
    {
      const std::string why = WhyNoMedia(lines, this->session);
      noMedia = why.empty() ? silence : why;
    }
  }
  const std::string attempts = Counted(this->stats.attempts, "attempt");
  // Stopped (by a signal or -t) while a stalled stream was being opened again.
  if (this->stats.bytes > 0 && (StopRequested() || this->LimitReached()))
  {
    this->stats.endReason = StopRequested() ? "signal" : "duration";
    return this->Finish(0, "");
  }
  if (!stall.empty())
    return this->Finish(4, "stream stalled (" + attempts + "): " + stall +
                             (startFailure.empty() ? "" : "; opening it again: " + startFailure));
  if (!startFailure.empty() && noMedia.empty())
    return this->Finish(3, "could not start (" + attempts + "): " + startFailure);
  return this->FinishWithoutMedia(noMedia);
}

// A run that ended (by -t, a signal or the end of the stream) without a byte.
int Receiver::FinishWithoutMedia(const std::string &why)
{
  const double seconds = this->receivingStarted ? SecondsBetween(this->receivingStart, Clock::now()) : 0.0;
  return this->Finish(4, WithReason("no media arrived in " + Tenths(seconds) + " s", why));
}

// The counts of the session's tracks, logged by the plug-in as the session stopped.
void Receiver::TakeTrackFigures(const std::vector<LogLine> &lines)
{
  this->stats.trackStats = ReadTrackFigures(lines, this->stats.trackStats);
  for (TrackStats &track : this->stats.trackStats)
  {
    track.media = EscapeControlCharacters(track.media);
    track.format = EscapeControlCharacters(track.format);
  }
}

void Receiver::TakeNegotiated(const std::vector<LogLine> &lines)
{
  this->session = ReadNegotiatedSession(lines);
  this->stats.transport = EscapeControlCharacters(this->session.transport);
  this->stats.tracks.clear();
  for (const std::string &track : this->session.tracks)
    this->stats.tracks.push_back(EscapeControlCharacters(track));
  this->stats.trackStats = this->session.figures;
  for (TrackStats &track : this->stats.trackStats)
  {
    track.media = EscapeControlCharacters(track.media);
    track.format = EscapeControlCharacters(track.format);
  }
  this->trackLabel = EscapeControlCharacters(this->session.delivering.empty() ? TrackLabel(this->stats.trackStats) : this->session.delivering);
  this->stats.finalUrl = EscapeControlCharacters(this->session.url);
}

std::string Receiver::EndReason(PullOutcome outcome, const std::vector<LogLine> &lines) const
{
  if (outcome == PullOutcome::Stalled)
    return "stalled";
  if (this->stats.endOfStream)
  {
    const std::string end = StreamEndOf(lines);
    return end.empty() ? "end of stream" : end;
  }
  if (StopRequested())
    return "signal";
  if (this->options.byteLimit > 0 && this->stats.bytes >= this->options.byteLimit)
    return "bytes";
  if (this->output.ReaderClosed())
    return "output closed";
  return (outcome == PullOutcome::Done) ? "duration" : "";
}

PullOutcome Receiver::Pull(IProtocolPlugin &protocol)
{
  CReceiveData receiveData;
  bool shouldExit = false;
  PullPause pause;
  const unsigned timeout = protocol.GetReceiveDataTimeout();
  this->attemptStart = Clock::now();
  this->lastData = this->attemptStart;
  for (;;)
  {
    if (StopRequested() || this->LimitReached())
      return PullOutcome::Done;
    protocol.ReceiveData(&shouldExit, &receiveData);
    uint64_t arrived = 0;
    if (!this->TakePackets(receiveData, arrived))
      return PullOutcome::OutputFailed;
    const CSetTotalLength *length = receiveData.GetTotalLength();
    if (length->valid && length->estimate)
      this->lengthEstimate = length->length;
    if (length->valid && !length->estimate)
    {
      this->stats.finalLengthKnown = true;
      this->stats.finalLength = length->length;
    }
    if (receiveData.GetEndOfStreamReached()->valid)
    {
      this->stats.endOfStream = true;
      return PullOutcome::Done;
    }
    if (this->output.ReaderClosed())
      return PullOutcome::Done;
    const Clock::time_point now = Clock::now();
    this->progress.Update(this->stats.bytes, SecondsBetween(this->receivingStart, now), this->lengthEstimate, this->trackLabel);
    if (arrived > 0)
      this->lastData = now;
    else if (timeout > 0 && now - this->lastData >= std::chrono::milliseconds(timeout))
      return PullOutcome::Stalled;
    std::this_thread::sleep_for(pause.Next(arrived));
  }
}

// Writes the bytes of every packet handed over (no more than the byte limit allows) and empties
// the collection; the packets are the plug-in's objects, destroyed through their own destructor.
bool Receiver::TakePackets(CReceiveData &receiveData, uint64_t &arrived)
{
  CMediaPacketCollection *packets = receiveData.GetMediaPacketCollection();
  bool written = true;
  for (unsigned i = 0; i < packets->Count() && written; i++)
  {
    const CMediaPacket *packet = packets->ItemAt(i);
    const CLinearBuffer *buffer = (packet != nullptr) ? packet->GetBuffer() : nullptr;
    if (buffer == nullptr)
      continue;
    // A packet that starts after the end of the previous one follows bytes the plug-in dropped
    // (the output did not take the stream in time).
    if (packet->GetStartPosition() > this->nextPosition)
      this->stats.droppedBytes += static_cast<uint64_t>(packet->GetStartPosition() - this->nextPosition);
    this->nextPosition = packet->GetEndPosition() + 1;
    uint64_t length = buffer->OccupiedSize();
    if (this->options.byteLimit > 0)
      length = std::min<uint64_t>(length, this->options.byteLimit - this->stats.bytes);
    written = this->output.Write(buffer->GetReadPosition(), static_cast<size_t>(length), this->outputError);
    this->stats.packets++;
    this->stats.bytes += length;
    arrived += length;
  }
  packets->Clear();
  return written;
}

bool Receiver::LimitReached() const
{
  if (this->options.byteLimit > 0 && this->stats.bytes >= this->options.byteLimit)
    return true;
  return this->receivingStarted && this->options.durationSeconds > 0 &&
         SecondsBetween(this->receivingStart, Clock::now()) >= this->options.durationSeconds;
}

std::string Receiver::CauseFromLog(const PluginLogTail &tail, const std::string &instance) const
{
  if (this->logPath.empty() || instance.empty())
    return "";
  return DescribeFailure(tail.ReadSinceMark(instance), ServerOfUrl(this->options.url));
}

double Receiver::ReceivingSeconds() const
{
  return this->receivingStarted ? SecondsBetween(this->receivingStart, this->end) : 0.0;
}

int Receiver::Finish(int exitCode, const std::string &error)
{
  this->end = Clock::now();
  this->progress.Finish();
  std::string closeError;
  if (!this->output.Close(closeError) && exitCode == 0)
  {
    exitCode = 1;
    this->stats.error = closeError;
  }
  if (this->stats.droppedBytes > 0)
  {
    std::fprintf(stderr, "velmora-receive: %s dropped: the output did not take the stream in time\n",
                 Counted(this->stats.droppedBytes, "byte").c_str());
    if (this->options.strict && exitCode == 0)
    {
      exitCode = 5;
      this->stats.error = Counted(this->stats.droppedBytes, "byte") + " dropped (--strict)";
    }
  }
  this->stats.exitCode = exitCode;
  if (!error.empty())
    this->stats.error = error;
  // Text from the server or the URL may hold control characters: they are shown, not obeyed.
  this->stats.error = EscapeControlCharacters(this->stats.error);
  this->stats.seconds = this->ReceivingSeconds();

  if (!this->stats.error.empty())
    std::fprintf(stderr, "velmora-receive: %s\n", MaskPassword(this->stats.error).c_str());
  struct stat logStatus = {};
  if (exitCode != 0 && !this->logPath.empty() && stat(this->logPath.c_str(), &logStatus) == 0 && logStatus.st_size > 0)
    std::fprintf(stderr, "velmora-receive: the log is at %s\n", this->logPath.c_str());
  if (exitCode == 0 && !this->options.quiet)
    std::fprintf(stderr, "velmora-receive: received %s (%s) in %.1f s, %.2f Mbit/s, %s, %s, to %s\n",
                 FormatBytes(this->stats.bytes).c_str(), Counted(this->stats.bytes, "byte").c_str(),
                 this->stats.seconds, MegabitsPerSecond(this->stats.bytes, this->stats.seconds),
                 Counted(this->stats.packets, "packet").c_str(), Counted(this->stats.attempts, "attempt").c_str(),
                 this->output.Describe().c_str());
  const std::string loss = DescribeLoss(this->stats.rtp);
  if (!this->options.quiet && !loss.empty())
    std::fprintf(stderr, "velmora-receive: %s\n", loss.c_str());
  if (!this->options.quiet && !this->stats.transport.empty())
    std::fprintf(stderr, "velmora-receive: %s\n", MaskPassword(DescribeSession(this->stats)).c_str());
  this->WriteStats();
  return exitCode;
}

void Receiver::WriteStats()
{
  if (this->options.statsPath.empty())
    return;
  const std::string json = FormatStatsJson(this->stats);
  if (this->options.statsPath == "-")
  {
    std::fputs(json.c_str(), stderr);
    return;
  }
  std::ofstream file(this->options.statsPath, std::ios::binary | std::ios::trunc);
  file << json;
  file.close();
  if (!file)
    std::fprintf(stderr, "velmora-receive: cannot write the stats to '%s'\n", this->options.statsPath.c_str());
}
} // namespace

int RunReceiver(const ReceiveOptions &options)
{
  Receiver receiver(options);
  return receiver.Run();
}
