// Many sessions in one process, as a host runs them: the built plug-in loaded with dlopen (as
// velmora-receive loads it), one instance per session against N URLs (or N times one URL), each
// pulled from a thread of its own with velmora-receive's pause between pulls. After every session
// has started (and a warm-up), it measures for a window of seconds and prints per session the
// bytes, the rate and the MPEG-TS continuity errors, and for the process: CPU seconds per GB
// received (all threads, and the plug-in's threads alone, without the pull threads), the share of
// a core per stream, the wake-ups (voluntary context switches) per stream-second (all threads and
// the plug-in's alone), threads, descriptors, peak resident memory and how long the starts took.
// With --with-ffmpeg it then runs N ffmpeg processes against the same URLs the same way (each
// copying the stream to a pipe read by a thread of this process) and prints their figures and the
// ratio; with --with-receive N velmora-receive processes the same way (before ffmpeg). The figures
// also go to a JSON file with --json.
//
//   bench_ManySessions [--count N] [--transport tcp|udp] [--seconds S] [--warmup S]
//                      [--plugin PATH] [--set KEY=VALUE]... [--with-ffmpeg] [--ffmpeg-only]
//                      [--ffmpeg-factor F] [--with-receive] [--json FILE] [--quiet] URL...
//
// --ffmpeg-factor: the bytes ffmpeg writes per byte of the stream (bench/common.sh's media JSON has
// it); ffmpeg's figures per GB count the stream's bytes with it.

#include "tools/velmora-receive/PluginHost.cpp"
#include "tools/velmora-receive/PullPause.cpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs the clients one after another through the same steps, so that their figures compare: one
// Session and one thread per stream, a common start clock, then Measure, which waits for the
// starts, warms up and takes differences between two snapshots. The stream threads publish bytes,
// errors and state through atomics in their Session, and the main thread reads them while they
// run. The flag stopAll ends the plug-in's pull loops, while a spawned process is ended by a
// signal and its reader by the end of the pipe. Each run yields a RunFigures, which is printed and
// kept as one JSON object.
extern char **environ;

namespace
{
using Clock = std::chrono::steady_clock;

// The command line after ParseOptions. The defaults here stand for options not given; an empty
// plugin means DefaultPluginPath(), and an empty json means that no file is written.
struct Options
{
  std::vector<std::string> urls;
  unsigned count = 0; // 0: one session per URL
  std::string transport = "tcp";
  double seconds = 20;
  double warmup = 2;
  std::string plugin;
  ParameterList settings;
  bool withFfmpeg = false;
  bool ffmpegOnly = false;
  bool withReceive = false; // N velmora-receive processes as well
  bool quiet = false;
  std::string json;
  // Bytes ffmpeg writes per byte of the stream (it leaves the null packets of a constant-rate
  // stream out when it copies): its bytes are divided by it, so that both count the stream.
  double ffmpegFactor = 1.0;
};

// MPEG-TS continuity of one stream, fed in pieces of any size: per PID, a packet with payload must
// carry the next continuity counter (one repeat is allowed; a discontinuity indicator resets).
class ContinuityCheck
{
public:
  // Takes pieces that need not end on packet boundaries. Pieces of 100 and then 300 bytes, in
  // sync: the first 100 are stored; of the next 300, 88 complete that packet, 188 are checked in
  // place and 24 are stored for the next call.
  void Feed(const uint8_t *data, size_t length)
  {
    // Whole packets are checked where they are; only a packet cut by the end of a piece is copied.
    while (length > 0)
    {
      // A stored start of a packet must be completed before anything else is read from the piece.
      // Its first byte was tested for the sync byte before it was stored, so it is not tested
      // again here.
      if (this->filled > 0)
      {
        const size_t taken = std::min(length, sizeof(this->packet) - this->filled);
        std::memcpy(this->packet + this->filled, data, taken);
        this->filled += taken;
        data += taken;
        length -= taken;
        if (this->filled == sizeof(this->packet))
        {
          this->Check(this->packet);
          this->filled = 0;
        }
        continue;
      }
      // Out of step, the search moves on one byte at a time until a 0x47 turns up, so syncLosses
      // counts skipped bytes and not the number of times the sync was lost.
      if (data[0] != 0x47)
      {
        this->syncLosses++;
        data++;
        length--;
        continue;
      }
      // Reached with nothing stored and a sync byte in front: the tail of the piece waits in
      // packet until the next Feed brings the rest.
      if (length < sizeof(this->packet))
      {
        std::memcpy(this->packet, data, length);
        this->filled = length;
        return;
      }
      this->Check(data);
      data += sizeof(this->packet);
      length -= sizeof(this->packet);
    }
  }
  uint64_t Errors() const { return this->errors; }
  uint64_t SyncLosses() const { return this->syncLosses; }

private:
  // Expects 188 whole bytes beginning with the sync byte; Feed sees to both.
  void Check(const uint8_t *packet)
  {
    // The PID is 13 bits, the low 5 of byte 1 and all of byte 2: 0x41 0x00 gives 0x0100, or 256.
    // The largest value is 8191, which is why counters has 8192 places and needs no range check.
    const unsigned pid = ((packet[1] & 0x1Fu) << 8) | packet[2];
    const unsigned control = (packet[3] >> 4) & 0x3u;
    const unsigned counter = packet[3] & 0x0Fu;
    // Null packets are padding and their counter has no defined value, so checking them would
    // report errors that are none.
    if (pid == 0x1FFF)
      return;
    // Bit 0x2 of the control field says that an adaptation field follows. Its length in byte 4
    // must be above 0 before byte 5 holds flags; with length 0, byte 5 already belongs to what
    // comes after.
    const bool discontinuity = (control & 0x2u) != 0 && packet[4] > 0 && (packet[5] & 0x80u) != 0;
    int &last = this->counters[pid];
    // The counter does not advance on a packet without payload, so such a packet is neither
    // compared nor remembered.
    if ((control & 0x1u) == 0)
      return;
    // After 15 the next counter is 0, hence the mask. With last at 5, a 6 or a repeated 5 passes
    // and an 8 counts one error; last then becomes 8, so one gap counts once however many packets
    // it swallowed. A negative last means that the PID has not been seen yet.
    if (last >= 0 && !discontinuity && counter != ((static_cast<unsigned>(last) + 1) & 0x0Fu) && counter != static_cast<unsigned>(last))
      this->errors++;
    last = static_cast<int>(counter);
  }

  uint8_t packet[188] = {};
  size_t filled = 0;
  std::vector<int> counters = std::vector<int>(8192, -1);
  uint64_t errors = 0;
  uint64_t syncLosses = 0;
};

// What a session's pull thread shares with the main thread.
struct Session
{
  std::string url;
  std::atomic<uint64_t> bytes{0};
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};   // the thread has given up or ended
  std::atomic<long> tid{0};        // the pull thread (or reader thread)
  std::atomic<uint64_t> errors{0}; // continuity errors so far
  // Stored before started is set to true, so a reader that has seen started may read it.
  double startSeconds = 0;
  std::string error;
  pid_t child = 0; // ffmpeg's process
  uint64_t windowStartBytes = 0;
  uint64_t windowEndBytes = 0;
};

// Shared by all runs: RunPlugin and RunProcesses clear it before they start threads and set it
// after measuring. It also cuts SleepSeconds short.
std::atomic<bool> stopAll{false};

long CurrentTid()
{
  // The kernel's thread id, the same number that names the thread's folder under /proc/self/task;
  // std::thread's id would not match there.
  return static_cast<long>(syscall(SYS_gettid));
}

std::string ReadFile(const std::string &path)
{
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A number after "Name:" in a /proc status file; 0 when absent.
uint64_t StatusValue(const std::string &status, const std::string &name)
{
  // Takes the first match in the text. The number may follow a tab or blanks, which strtoull
  // skips, and it stops at a unit such as kB.
  const size_t at = status.find(name + ":");
  return (at == std::string::npos) ? 0 : std::strtoull(status.c_str() + at + name.size() + 1, nullptr, 10);
}

// utime + stime of a task or process in seconds, from its stat file.
double StatCpuSeconds(const std::string &statPath)
{
  const std::string stat = ReadFile(statPath);
  // The second field is the program's name in parentheses and may itself hold blanks or
  // parentheses, so counting fields is reliable only behind the last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return 0;
  // Skips the parenthesis and the blank after it, so the first word read is field 3, the state.
  // Fields 14 and 15 are then user and system time in clock ticks: 200 + 50 ticks at 100 per
  // second make 2.5 s.
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  uint64_t utime = 0, stime = 0;
  for (int index = 3; fields >> field; index++)
  {
    if (index == 14)
      utime = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 15)
    {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

unsigned CountEntries(const std::string &folder)
{
  unsigned count = 0;
  if (DIR *directory = opendir(folder.c_str()))
  {
    // Names beginning with a dot are left out, which drops the entries for the folder itself and
    // its parent.
    while (const dirent *entry = readdir(directory))
      if (entry->d_name[0] != '.')
        count++;
    closedir(directory);
  }
  return count;
}

// CPU seconds and voluntary context switches of every thread of a process (/proc/PID/task).
struct TaskFigures
{
  double cpu = 0;
  uint64_t wakeups = 0;
};

// Adds up the threads chosen by the list: with exclude false those in it, with exclude true those
// not in it. An empty list with exclude true therefore takes every thread. A process that is gone
// gives zeros.
TaskFigures ProcessTasks(const std::string &process, const std::vector<long> &only, bool exclude)
{
  TaskFigures figures;
  const std::string folder = "/proc/" + process + "/task";
  DIR *directory = opendir(folder.c_str());
  if (directory == nullptr)
    return figures;
  while (const dirent *entry = readdir(directory))
  {
    if (entry->d_name[0] == '.')
      continue;
    const long tid = std::atol(entry->d_name);
    const bool listed = std::find(only.begin(), only.end(), tid) != only.end();
    if (listed == exclude)
      continue;
    const std::string task = folder + "/" + entry->d_name;
    figures.cpu += StatCpuSeconds(task + "/stat");
    const std::string status = ReadFile(task + "/status");
    figures.wakeups += StatusValue(status, "voluntary_ctxt_switches");
  }
  closedir(directory);
  return figures;
}

// ---- the plug-in's sessions ----

void RunPluginSession(const PluginLibrary &library, const Options &options, Session &session)
{
  session.tid = CurrentTid();
  // The transport first, as velmora-receive's --transport interleaved or udp sets it; a given
  // setting of the same key replaces it.
  const bool udp = options.transport == "udp";
  // These are the defaults for the chosen transport: only the first two values trade places
  // between tcp and udp, the last two stay the same.
  ParameterList parameters = {{"RtspSameConnectionTcpPreference", udp ? "1" : "0"},
                              {"RtspUdpPreference", udp ? "0" : "1"},
                              {"RtspMulticastPreference", "2"},
                              {"RtspTcpPreference", "3"}};
  for (const auto &setting : options.settings)
  {
    // Keys are compared without regard to case, so --set rtspudppreference=5 changes the entry
    // above instead of adding a second one. When a key is given twice, the later value wins.
    const auto same = std::find_if(parameters.begin(), parameters.end(),
                                   [&setting](const auto &parameter) { return strcasecmp(parameter.first.c_str(), setting.first.c_str()) == 0; });
    if (same != parameters.end())
      same->second = setting.second;
    else
      parameters.push_back(setting);
  }
  // Declared before the instance that is given a pointer to it, so it is destroyed after that
  // instance.
  std::unique_ptr<CParameterCollection> configuration = BuildConfiguration(session.url, parameters);
  PluginInstance instance(library, configuration.get());
  if (configuration == nullptr || !instance.IsCreated())
  {
    session.error = "no instance";
    session.done = true;
    return;
  }
  PluginConfiguration pluginConfiguration{configuration.get()};
  instance.Plugin()->Initialize(&pluginConfiguration);
  IProtocolPlugin &protocol = *instance.Protocol();
  // The start time covers ParseUrl and StartReceivingData, not the creation and initialising of
  // the instance. The || keeps the order and skips the start when parsing fails.
  const Clock::time_point begin = Clock::now();
  if (FAILED(protocol.ParseUrl(configuration.get())) || FAILED(protocol.StartReceivingData(configuration.get())))
  {
    session.error = "start failed";
    session.done = true;
    return;
  }
  session.startSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
  session.started = true;
  ContinuityCheck continuity;
  CReceiveData receiveData;
  PullPause pause;
  bool shouldExit = false;
  while (!stopAll.load(std::memory_order_relaxed))
  {
    // The same receiveData serves every pull. Its packets are counted first and the end of the
    // stream is looked at afterwards, so data that comes along with the end still counts.
    protocol.ReceiveData(&shouldExit, &receiveData);
    uint64_t arrived = 0;
    CMediaPacketCollection *packets = receiveData.GetMediaPacketCollection();
    for (unsigned i = 0; i < packets->Count(); i++)
    {
      const CLinearBuffer *buffer = (packets->ItemAt(i) != nullptr) ? packets->ItemAt(i)->GetBuffer() : nullptr;
      if (buffer == nullptr)
        continue;
      continuity.Feed(buffer->GetReadPosition(), buffer->OccupiedSize());
      arrived += buffer->OccupiedSize();
    }
    // Without this, packets already counted would still be in the collection at the next pull and
    // would be counted and checked again.
    packets->Clear();
    session.bytes.fetch_add(arrived, std::memory_order_relaxed);
    session.errors.store(continuity.Errors(), std::memory_order_relaxed);
    if (receiveData.GetEndOfStreamReached()->valid)
    {
      session.error = "end of stream";
      break;
    }
    // The pause depends on how much this pull brought, so the pull thread's wake-ups follow the
    // stream as they do in velmora-receive.
    std::this_thread::sleep_for(pause.Next(arrived));
  }
  protocol.StopReceivingData();
  session.done = true;
}

// ---- sessions of their own process (ffmpeg, velmora-receive): the output read by a thread ----

std::vector<std::string> FfmpegCommand(const Options &options, const std::string &url)
{
  return {"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-loglevel", "error", "-rtsp_transport",
          options.transport, "-i", url, "-map", "0", "-c", "copy", "-f", "mpegts", "pipe:1"};
}

// velmora-receive beside this program (the build's bin folder).
std::vector<std::string> ReceiveCommand(const Options &options, const std::string &url)
{
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. From
  // /build/bin/bench_ManySessions the folder becomes /build/bin; if the link can't be read, "./x"
  // leads to the current folder.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  std::string folder = (length > 0) ? std::string(path, static_cast<size_t>(length)) : std::string("./x");
  folder = folder.substr(0, folder.rfind('/'));
  return {folder + "/velmora-receive", "-q", "--transport", options.transport == "udp" ? "udp" : "interleaved", "-o", "-", url};
}

// Starts the command with its output on a pipe and reads until the pipe ends. It does not look at
// stopAll: the loop ends when the child exits, which RunProcesses brings about with a signal.
void RunProcessSession(const std::vector<std::string> &command, Session &session)
{
  session.tid = CurrentTid();
  int pipeEnds[2];
  // Close-on-exec keeps both ends out of the children that other session threads start at the same
  // moment. A foreign child holding this write end would keep the pipe open after its own child
  // had gone. The dup2 action gives the child a copy on descriptor 1 that survives the exec.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0)
  {
    session.error = "no pipe";
    session.done = true;
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // posix_spawnp wants an array of writable char pointers closed by a null one. The pointers lead
  // into these copies, so words must stay unchanged until the call is over.
  std::vector<std::string> words = command;
  std::vector<char *> argv;
  for (std::string &word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  const Clock::time_point begin = Clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its own write end, or read would not report the end when the child
  // exits.
  close(pipeEnds[1]);
  if (spawned != 0)
  {
    close(pipeEnds[0]);
    session.error = "could not start " + words[0];
    session.done = true;
    return;
  }
  // Set only after a successful spawn; 0 tells the snapshots and the clean-up that there is no
  // process to look at, signal or wait for.
  session.child = child;
  ContinuityCheck continuity;
  std::vector<uint8_t> buffer(65536);
  for (;;)
  {
    const ssize_t got = read(pipeEnds[0], buffer.data(), buffer.size());
    if (got <= 0)
      break;
    // For a process, the start lasts from the spawn to the first output, so it includes loading
    // the program; a plug-in session's start time ends when StartReceivingData returns.
    if (!session.started)
    {
      session.startSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
      session.started = true;
    }
    continuity.Feed(buffer.data(), static_cast<size_t>(got));
    session.bytes.fetch_add(static_cast<uint64_t>(got), std::memory_order_relaxed);
    session.errors.store(continuity.Errors(), std::memory_order_relaxed);
  }
  close(pipeEnds[0]);
  session.done = true;
}

// ---- measuring ----

struct ProcessSnapshot
{
  double cpu = 0;        // all threads (or all ffmpeg processes)
  double pluginCpu = 0;  // without the pull threads (ffmpeg: the same)
  uint64_t wakeups = 0;
  uint64_t pluginWakeups = 0;
};

// The totals come from getrusage, which also covers threads that have ended. The pull threads'
// share, read from /proc, is subtracted for the plug-in's part; the measuring thread stays in that
// part.
ProcessSnapshot SnapshotSelf(const std::vector<Session> &sessions)
{
  std::vector<long> pullThreads;
  for (const Session &session : sessions)
    pullThreads.push_back(session.tid.load());
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  ProcessSnapshot snapshot;
  snapshot.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  snapshot.wakeups = static_cast<uint64_t>(usage.ru_nvcsw);
  const TaskFigures pulls = ProcessTasks("self", pullThreads, false);
  snapshot.pluginCpu = snapshot.cpu - pulls.cpu;
  // The subtraction is capped because the two numbers are read one after the other: pull threads
  // that woke in between could make theirs larger, and the unsigned result would wrap round.
  snapshot.pluginWakeups = snapshot.wakeups - std::min(snapshot.wakeups, pulls.wakeups);
  return snapshot;
}

// Reads /proc for each child, since getrusage counts children only once they have ended and been
// waited for, and these are still running.
ProcessSnapshot SnapshotChildren(const std::vector<Session> &sessions)
{
  ProcessSnapshot snapshot;
  for (const Session &session : sessions)
  {
    if (session.child <= 0)
      continue;
    const TaskFigures figures = ProcessTasks(std::to_string(session.child), {}, true);
    snapshot.cpu += figures.cpu;
    snapshot.wakeups += figures.wakeups;
  }
  snapshot.pluginCpu = snapshot.cpu;
  snapshot.pluginWakeups = snapshot.wakeups;
  return snapshot;
}

struct Resources
{
  unsigned threads = 0;
  unsigned descriptors = 0;
  double peakRssMb = 0;
};

Resources ResourcesOf(const std::vector<std::string> &processes)
{
  Resources resources;
  for (const std::string &process : processes)
  {
    const std::string status = ReadFile("/proc/" + process + "/status");
    resources.threads += static_cast<unsigned>(StatusValue(status, "Threads"));
    // VmHWM is in kB and is the peak since the process began, not that of the window. With several
    // processes the peaks are added up, so memory they share counts once for each.
    resources.peakRssMb += static_cast<double>(StatusValue(status, "VmHWM")) / 1024.0;
    resources.descriptors += CountEntries("/proc/" + process + "/fd");
  }
  return resources;
}

struct RunFigures
{
  std::string client;
  unsigned sessions = 0;
  unsigned started = 0;
  unsigned clean = 0; // started, bytes in the window and no continuity error
  double window = 0;
  uint64_t windowBytes = 0;
  uint64_t continuityErrors = 0;
  double cpu = 0;
  double pluginCpu = 0;
  uint64_t wakeups = 0;
  uint64_t pluginWakeups = 0;
  Resources resources;
  double startMean = 0;
  double startMax = 0;
  double startAll = 0; // from the first start to the last session started

  double Gigabytes() const { return static_cast<double>(this->windowBytes) / 1e9; }
  double CpuPerGb() const { return this->Gigabytes() > 0 ? this->cpu / this->Gigabytes() : 0; }
  double PluginCpuPerGb() const { return this->Gigabytes() > 0 ? this->pluginCpu / this->Gigabytes() : 0; }
  // The divisor for the figures per stream: 8 started sessions over 20 s are 160 stream-seconds,
  // so 3.2 CPU seconds are 2 percent of a core each and 400 MB are 20 Mbit/s each. At least one
  // stream is assumed, to avoid dividing by zero when none started.
  double StreamSeconds() const { return this->window * std::max(1u, this->started); }
  double CorePercentPerStream() const { return 100.0 * this->cpu / this->StreamSeconds(); }
  double WakeupsPerStreamSecond() const { return static_cast<double>(this->wakeups) / this->StreamSeconds(); }
  double PluginWakeupsPerStreamSecond() const { return static_cast<double>(this->pluginWakeups) / this->StreamSeconds(); }
  double MbitPerStream() const { return 8.0 * static_cast<double>(this->windowBytes) / 1e6 / this->StreamSeconds(); }
};

// A session that has given up counts as settled, so one bad URL does not hold up the rest. False
// means that the limit passed first; Measure goes on either way with whatever has started.
bool WaitForStarts(std::vector<Session> &sessions, double limitSeconds)
{
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(limitSeconds * 1000));
  while (Clock::now() < deadline)
  {
    bool all = true;
    for (const Session &session : sessions)
      all = all && (session.started || session.done);
    if (all)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The measuring thread belongs to the process whose CPU is measured: it wakes twice a second to
// see a stop, not more, so that its own wake-ups stay out of the figures of a few sessions.
void SleepSeconds(double seconds)
{
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  for (Clock::time_point now = Clock::now(); now < end && !stopAll; now = Clock::now())
    std::this_thread::sleep_for(std::min<Clock::duration>(end - now, std::chrono::milliseconds(500)));
}

// Must run while the sessions are alive: the caller stops them only after it returns, since the
// /proc files of a finished child would no longer give its figures.
RunFigures Measure(const Options &options, std::vector<Session> &sessions, const std::string &client, const Clock::time_point &begin)
{
  const bool ffmpeg = client != "velmora"; // sessions of their own processes
  RunFigures figures;
  figures.client = client;
  figures.sessions = static_cast<unsigned>(sessions.size());
  WaitForStarts(sessions, 60);
  figures.startAll = std::chrono::duration<double>(Clock::now() - begin).count();
  // Bytes and CPU spent during starts and warm-up fall before the first snapshot and so drop out
  // of the differences.
  SleepSeconds(options.warmup);
  const auto snapshot = [&]() { return ffmpeg ? SnapshotChildren(sessions) : SnapshotSelf(sessions); };
  for (Session &session : sessions)
    session.windowStartBytes = session.bytes;
  const uint64_t errorsBefore = [&]() {
    uint64_t sum = 0;
    for (const Session &session : sessions)
      sum += session.errors;
    return sum;
  }();
  const ProcessSnapshot first = snapshot();
  const Clock::time_point windowStart = Clock::now();
  SleepSeconds(options.seconds);
  const ProcessSnapshot last = snapshot();
  figures.window = std::chrono::duration<double>(Clock::now() - windowStart).count();
  std::vector<std::string> processes;
  if (ffmpeg)
  {
    for (const Session &session : sessions)
      if (session.child > 0)
        processes.push_back(std::to_string(session.child));
  }
  else
    processes.push_back("self");
  // Taken before the sessions are stopped, so threads and descriptors are those of the running
  // state.
  figures.resources = ResourcesOf(processes);
  uint64_t errorsAfter = 0;
  for (Session &session : sessions)
  {
    session.windowEndBytes = session.bytes;
    errorsAfter += session.errors;
    figures.windowBytes += session.windowEndBytes - session.windowStartBytes;
    if (session.started)
    {
      figures.started++;
      figures.startMean += session.startSeconds;
      figures.startMax = std::max(figures.startMax, session.startSeconds);
      // Looks at the errors of the whole run so far, warm-up included, while continuityErrors
      // below counts those of the window alone.
      if (session.errors == 0 && session.windowEndBytes > session.windowStartBytes)
        figures.clean++;
    }
  }
  if (figures.started > 0)
    figures.startMean /= figures.started;
  figures.continuityErrors = errorsAfter - errorsBefore;
  figures.cpu = last.cpu - first.cpu;
  figures.pluginCpu = last.pluginCpu - first.pluginCpu;
  figures.wakeups = last.wakeups - first.wakeups;
  figures.pluginWakeups = last.pluginWakeups - first.pluginWakeups;
  return figures;
}

// Called after the threads are joined, so the notes and totals no longer change. The bytes are
// those of the whole run, the rate that of the window, and neither is divided by ffmpegFactor.
void PrintSessions(const std::vector<Session> &sessions, const RunFigures &figures)
{
  for (size_t i = 0; i < sessions.size(); i++)
  {
    const Session &session = sessions[i];
    const double mbit = 8.0 * static_cast<double>(session.windowEndBytes - session.windowStartBytes) / 1e6 / figures.window;
    std::printf("%s session %zu: %s bytes=%llu window_mbit_per_s=%.2f continuity_errors=%llu start_s=%.3f%s%s\n", figures.client.c_str(), i,
                session.url.c_str(), static_cast<unsigned long long>(session.bytes.load()), mbit,
                static_cast<unsigned long long>(session.errors.load()), session.startSeconds, session.error.empty() ? "" : " note=",
                session.error.c_str());
  }
}

void PrintFigures(const Options &options, const RunFigures &f)
{
  std::printf("%s: sessions=%u transport=%s started=%u clean=%u window_s=%.1f mbit_per_stream=%.2f GB=%.3f continuity_errors=%llu\n",
              f.client.c_str(), f.sessions, options.transport.c_str(), f.started, f.clean, f.window, f.MbitPerStream(), f.Gigabytes(),
              static_cast<unsigned long long>(f.continuityErrors));
  std::printf("%s: cpu_s=%.2f cpu_s_per_GB=%.2f plugin_cpu_s_per_GB=%.2f core_percent_per_stream=%.3f\n", f.client.c_str(), f.cpu,
              f.CpuPerGb(), f.PluginCpuPerGb(), f.CorePercentPerStream());
  std::printf("%s: wakeups_per_stream_s=%.1f plugin_wakeups_per_stream_s=%.1f threads=%u descriptors=%u peak_rss_MB=%.1f "
              "(%.2f per session)\n",
              f.client.c_str(), f.WakeupsPerStreamSecond(), f.PluginWakeupsPerStreamSecond(), f.resources.threads,
              f.resources.descriptors, f.resources.peakRssMb, f.resources.peakRssMb / std::max(1u, f.sessions));
  std::printf("%s: start_mean_s=%.3f start_max_s=%.3f all_started_after_s=%.3f\n", f.client.c_str(), f.startMean, f.startMax,
              f.startAll);
}

// The strings go in without escaping: client is one of three fixed names and ParseOptions lets
// only tcp or udp through as the transport.
std::string FiguresJson(const Options &options, const RunFigures &f)
{
  char text[1024];
  std::snprintf(text, sizeof(text),
                "{\"client\":\"%s\",\"transport\":\"%s\",\"sessions\":%u,\"started\":%u,\"clean\":%u,\"window_s\":%.2f,"
                "\"mbit_per_stream\":%.3f,\"bytes\":%llu,\"continuity_errors\":%llu,\"cpu_s\":%.3f,\"cpu_s_per_gb\":%.3f,"
                "\"plugin_cpu_s_per_gb\":%.3f,\"core_percent_per_stream\":%.4f,\"wakeups_per_stream_s\":%.2f,"
                "\"plugin_wakeups_per_stream_s\":%.2f,\"threads\":%u,\"descriptors\":%u,\"peak_rss_mb\":%.1f,"
                "\"start_mean_s\":%.4f,\"start_max_s\":%.4f,\"all_started_after_s\":%.3f}",
                f.client.c_str(), options.transport.c_str(), f.sessions, f.started, f.clean, f.window, f.MbitPerStream(),
                static_cast<unsigned long long>(f.windowBytes), static_cast<unsigned long long>(f.continuityErrors), f.cpu, f.CpuPerGb(),
                f.PluginCpuPerGb(), f.CorePercentPerStream(), f.WakeupsPerStreamSecond(), f.PluginWakeupsPerStreamSecond(),
                f.resources.threads, f.resources.descriptors, f.resources.peakRssMb, f.startMean, f.startMax, f.startAll);
  return text;
}

std::vector<Session> MakeSessions(const Options &options)
{
  const unsigned count = (options.count == 0) ? static_cast<unsigned>(options.urls.size()) : options.count;
  // Created at full size and not grown afterwards, since the threads hold references to the
  // elements. With 2 URLs and a count of 5 the sessions get URLs 0, 1, 0, 1, 0; ParseOptions has
  // made sure that there is at least one.
  std::vector<Session> sessions(count);
  for (unsigned i = 0; i < count; i++)
    sessions[i].url = options.urls[i % options.urls.size()];
  return sessions;
}

RunFigures RunPlugin(const Options &options, const PluginLibrary &library)
{
  std::vector<Session> sessions = MakeSessions(options);
  stopAll = false;
  std::vector<std::thread> threads;
  const Clock::time_point begin = Clock::now();
  for (Session &session : sessions)
    threads.emplace_back([&library, &options, &session]() { RunPluginSession(library, options, session); });
  RunFigures figures = Measure(options, sessions, "velmora", begin);
  // Has to come before the joins, because the pull loops end on this flag. The threads use
  // sessions, options and library by reference, so all of them must be joined before this function
  // returns.
  stopAll = true;
  for (std::thread &thread : threads)
    thread.join();
  if (!options.quiet)
    PrintSessions(sessions, figures);
  return figures;
}

// client: "ffmpeg" or "velmora-receive".
RunFigures RunProcesses(const Options &options, const std::string &client)
{
  std::vector<Session> sessions = MakeSessions(options);
  stopAll = false;
  std::vector<std::thread> threads;
  const Clock::time_point begin = Clock::now();
  const bool ffmpeg = client == "ffmpeg";
  for (Session &session : sessions)
    threads.emplace_back([&options, &session, ffmpeg]() {
      RunProcessSession(ffmpeg ? FfmpegCommand(options, session.url) : ReceiveCommand(options, session.url), session);
    });
  RunFigures figures = Measure(options, sessions, client, begin);
  // With a factor of 0.8, 800 MB written count as 1 GB of stream. Only the total is changed, and
  // with it the figures per GB and the rate per stream.
  if (ffmpeg)
    figures.windowBytes = static_cast<uint64_t>(static_cast<double>(figures.windowBytes) / options.ffmpegFactor);
  stopAll = true;
  // The order matters: the signal ends the children, their exit closes the pipes, and that lets
  // the reader threads finish and be joined. Waiting for the children comes last; until then the
  // process ids stay taken, so the signal can't reach an unrelated process even if a child has
  // already exited.
  for (Session &session : sessions)
    if (session.child > 0)
      kill(session.child, SIGTERM);
  for (std::thread &thread : threads)
    thread.join();
  for (Session &session : sessions)
    if (session.child > 0)
      waitpid(session.child, nullptr, 0);
  if (!options.quiet)
    PrintSessions(sessions, figures);
  return figures;
}

// False means that the usage text is shown. An option that lacks its value matches no branch with
// hasValue and, as it begins with '-', ends in the last one.
bool ParseOptions(int argc, char **argv, Options &options)
{
  for (int i = 1; i < argc; i++)
  {
    const std::string word = argv[i];
    const bool hasValue = i + 1 < argc;
    if (word == "--count" && hasValue)
      options.count = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (word == "--transport" && hasValue)
      options.transport = argv[++i];
    else if (word == "--seconds" && hasValue)
      options.seconds = std::atof(argv[++i]);
    else if (word == "--warmup" && hasValue)
      options.warmup = std::atof(argv[++i]);
    else if (word == "--plugin" && hasValue)
      options.plugin = argv[++i];
    else if (word == "--ffmpeg-factor" && hasValue)
      options.ffmpegFactor = std::atof(argv[++i]);
    else if (word == "--json" && hasValue)
      options.json = argv[++i];
    else if (word == "--set" && hasValue)
    {
      const std::string setting = argv[++i];
      // Split at the first equals sign, so KEY=a=b gives the value a=b. An empty value is
      // accepted.
      const size_t equals = setting.find('=');
      if (equals == std::string::npos)
        return false;
      options.settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    }
    else if (word == "--with-ffmpeg")
      options.withFfmpeg = true;
    else if (word == "--with-receive")
      options.withReceive = true;
    else if (word == "--ffmpeg-only")
      options.ffmpegOnly = true;
    else if (word == "--quiet")
      options.quiet = true;
    else if (!word.empty() && word[0] != '-')
      options.urls.push_back(word);
    else
      return false;
  }
  // The factor is a divisor and the window length too, so both must be above zero.
  return !options.urls.empty() && options.ffmpegFactor > 0 && (options.transport == "tcp" || options.transport == "udp") && options.seconds > 0;
}

// Lifts the soft limit to the hard one, which needs no privilege, as many sessions in one process
// can use more descriptors than the usual soft limit. If it fails, the run goes on with the old
// limit.
void RaiseDescriptorLimit()
{
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max)
  {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}
} // namespace

int main(int argc, char **argv)
{
  Options options;
  if (!ParseOptions(argc, argv, options))
  {
    std::fprintf(stderr, "usage: bench_ManySessions [--count N] [--transport tcp|udp] [--seconds S] [--warmup S] [--plugin PATH]\n"
                         "                          [--set KEY=VALUE]... [--with-ffmpeg] [--ffmpeg-only] [--ffmpeg-factor F] [--with-receive]\n"
                         "                          [--json FILE] [--quiet] URL...\n");
    return 2;
  }
  RaiseDescriptorLimit();
  // A write to a connection or pipe whose other end is closed then returns an error instead of
  // ending the whole process with all its sessions.
  signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> json;
  RunFigures velmora;
  if (!options.ffmpegOnly)
  {
    // Lives in this block only: it outlasts the session threads, which RunPlugin joins, and is
    // gone before any client process is started.
    PluginLibrary library;
    std::string error;
    if (!library.Load(options.plugin.empty() ? DefaultPluginPath() : options.plugin, error))
    {
      std::fprintf(stderr, "bench_ManySessions: %s\n", error.c_str());
      return 1;
    }
    velmora = RunPlugin(options, library);
    PrintFigures(options, velmora);
    json.push_back(FiguresJson(options, velmora));
  }
  RunFigures receive;
  if (options.withReceive)
  {
    receive = RunProcesses(options, "velmora-receive");
    PrintFigures(options, receive);
    json.push_back(FiguresJson(options, receive));
  }
  if (options.withFfmpeg || options.ffmpegOnly)
  {
    const RunFigures ffmpeg = RunProcesses(options, "ffmpeg");
    PrintFigures(options, ffmpeg);
    json.push_back(FiguresJson(options, ffmpeg));
    // Below 1 the plug-in used less than ffmpeg. CpuPerGb is 0 when no bytes arrived, so the test
    // also guards the division; the other two ratios have guards of their own and print 0.
    if (!options.ffmpegOnly && ffmpeg.CpuPerGb() > 0)
      std::printf("ratio velmora/ffmpeg: cpu_s_per_GB=%.3f wakeups_per_stream_s=%.3f peak_rss=%.3f\n", velmora.CpuPerGb() / ffmpeg.CpuPerGb(),
                  ffmpeg.WakeupsPerStreamSecond() > 0 ? velmora.WakeupsPerStreamSecond() / ffmpeg.WakeupsPerStreamSecond() : 0.0,
                  ffmpeg.resources.peakRssMb > 0 ? velmora.resources.peakRssMb / ffmpeg.resources.peakRssMb : 0.0);
    if (options.withReceive && ffmpeg.CpuPerGb() > 0)
      std::printf("ratio velmora-receive processes/ffmpeg: cpu_s_per_GB=%.3f\n", receive.CpuPerGb() / ffmpeg.CpuPerGb());
  }
  if (!options.json.empty())
  {
    // One array with an object for each client that ran, in the order velmora, velmora-receive,
    // ffmpeg.
    std::ofstream file(options.json);
    file << "[";
    for (size_t i = 0; i < json.size(); i++)
      file << (i ? ",\n" : "") << json[i];
    file << "]\n";
  }
  return 0;
}
