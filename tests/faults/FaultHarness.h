#pragma once

// What the fault runs share: the plug-in driven as a host drives it (CreatePluginInstance,
// ParseUrl, StartReceivingData, a pulling loop of ReceiveData, StopReceivingData,
// DestroyPluginInstance), a look at the engine's buffers while it runs, the process's threads,
// descriptors and resident memory, and velmora-receive run as a child.

#include "support/PacketRun.h"
#include "support/ScriptedRtspServer.h"
#include "support/ScriptedRtspSession.h"
#include "support/TestSupport.h"

#include "host/IPlugin.h"
#include "host/IProtocolPlugin.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace faults
{
using Milliseconds = std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// ----- process resources -----

struct ResourceCounts
{
  size_t threads = 0;     // entries of /proc/self/task
  size_t descriptors = 0; // entries of /proc/self/fd
};

ResourceCounts CountResources();
// The counts once they are back at `baseline` or the time is over (a joined thread leaves its
// task entry a moment after the join returns).
ResourceCounts WaitForResources(const ResourceCounts &baseline, Milliseconds timeout = Milliseconds(3000));
// Resident set size of the process in KiB (VmRSS).
size_t ResidentKib();
// The peak resident set size in KiB (VmHWM), and its reset to the present size.
size_t PeakResidentKib();
void ResetPeakResident();
// Memory figures mean little under the address sanitizer, which keeps freed blocks in
// quarantine (up to 256 MB by default) and adds shadow memory.
bool ResidentMemoryIsMeaningful();
// The descriptors of /proc/self/fd as "number -> target" lines, for a failure message.
std::string DescribeDescriptors();

// Takes the counts at construction; Check() fails the test when threads or descriptors are left
// over. Declare it before the server and the host, call Check() after both are gone.
class LeftoverCheck
{
public:
  LeftoverCheck();
  void Check() const;

private:
  ResourceCounts baseline;
};

// ----- the plug-in as a host drives it -----

using Parameters = std::vector<std::pair<std::wstring, std::wstring>>;

// The session buffer (bytes read from the RTSP connection and not yet taken) and the track
// buffer, as the engine holds them at one moment.
struct BufferSample
{
  bool engine = false;          // a session engine exists
  unsigned sessionCapacity = 0; // capacity of the session buffer
  unsigned sessionOccupied = 0;
  unsigned trackCapacity = 0;   // capacity of the first track's payload buffer
};

struct PullState
{
  std::vector<uint8_t> bytes;  // every delivered byte, in order
  size_t packets = 0;
  bool positionsContiguous = true;
  bool endOfStream = false;
  int64_t endPosition = -1;     // of the end-of-stream record
  bool finalLength = false;     // the total length was written with the estimate flag clear
  int64_t totalLength = -1;
  unsigned peakSessionCapacity = 0;
  unsigned peakTrackCapacity = 0;
  size_t peakResidentKib = 0;
  size_t firstResidentKib = 0;
};

// Sees every packet as it is taken: its start position and its bytes.
using PacketObserver = std::function<void(int64_t start, const uint8_t *bytes, unsigned length)>;

class FaultHost
{
public:
  // A plug-in instance whose configuration holds "Url" and the given parameters (a small
  // "RtspReceiveDataTimeout" is the caller's choice). The log goes to a temporary folder.
  FaultHost(const std::string &url, const Parameters &parameters);
  // StopReceivingData and DestroyPluginInstance, as a host ends.
  ~FaultHost();
  FaultHost(const FaultHost &) = delete;
  FaultHost &operator=(const FaultHost &) = delete;

  HRESULT ParseUrl();
  // ParseUrl and StartReceivingData; the time StartReceivingData took is kept.
  HRESULT Start();
  Milliseconds StartDuration() const { return this->startDuration; }

  // Pulls as a host does (ReceiveData, a short sleep when nothing came) until `done` holds, the
  // end of the stream was reported, or the time is over; samples the engine's buffers and the
  // resident memory after every pull. Answers whether `done` held (or the end came).
  bool Pull(const std::function<bool(const PullState &)> &done, Milliseconds timeout);
  bool PullBytes(size_t count, Milliseconds timeout);
  bool PullUntilEnd(Milliseconds timeout);
  // Pulls for the whole time.
  void PullFor(Milliseconds duration);
  const PullState &State() const { return this->state; }
  bool IsConnected();

  // StopReceivingData; answers how long it took.
  Milliseconds Stop();
  // ClearSession; answers how long it took.
  Milliseconds ClearSession();
  // Stops and destroys the instance (the destructor does it too).
  void Destroy();

  BufferSample SampleBuffers() const;
  std::wstring Log() const { return this->logFolder.ReadLog(); }
  bool LogContains(const std::wstring &text) const;
  size_t LogCount(const std::wstring &text) const;
  // Prints the end of the plug-in's log when the test failed.
  void ShowLogOnFailure() const;
  // With an observer every packet is handed to it instead of being kept in the state (a long run
  // keeps no copy of its stream).
  void SetPacketObserver(PacketObserver value) { this->observer = std::move(value); }

private:
  void TakePackets();
  void Sample();

  testsupport::TemporaryLogFolder logFolder;
  CParameterCollection *configuration = nullptr;
  IPlugin *plugin = nullptr;
  IProtocolPlugin *protocol = nullptr;
  CReceiveData receiveData;
  PullState state;
  Milliseconds startDuration{0};
  PacketObserver observer;
};

// ----- a run in a child process -----

struct ChildOutcome
{
  bool exited = false; // ended by itself (not killed by a signal or by the bound)
  int exitCode = -1;
  int signal = 0;
  std::string report;  // the problems the scenario found, empty when none
  size_t peakKib = 0;  // the child's VmHWM at its end
};

// Runs the scenario in a forked child (call it before any thread of the test runs) with its
// address space limited to `addressLimit` bytes when not 0 (never under the address sanitizer,
// which reserves terabytes of shadow memory); the child reports what the scenario answers (its
// problems, empty for none) and its peak resident memory through a pipe. A child that does not
// end within `bound` is killed.
ChildOutcome RunInChild(const std::function<std::string()> &scenario, uint64_t addressLimit, Milliseconds bound);

// ----- scripts -----

enum class Transport
{
  Interleaved,
  Udp,
};

// The parameters of a fault run: the receive time-out (also every exchange's), one attempt, and
// for UDP the preference that puts UDP first.
Parameters RunParameters(unsigned timeoutMs, Transport transport = Transport::Interleaved);

// Steps of a well-behaved one-track session (OPTIONS, DESCRIBE, SETUP, PLAY) up to, not
// including, the request `stopAt` ("" for the whole session). For UDP the SETUP is answered with
// two new UDP sockets of the server; answers the index of the data socket (the control socket is
// the next one), or SIZE_MAX for interleaved.
size_t ScriptSessionUntil(testsupport::ScriptedRtspServer &server, Transport transport, const std::string &stopAt);
// The session with the answer to `method` replaced by `answer` ("{cseq}" filled in); the requests
// after it are answered well when `rest` is set, else left to the idle answers.
void ScriptSessionAnswering(testsupport::ScriptedRtspServer &server, const std::string &method, const std::string &answer,
                            bool rest);
// A server that answers nothing after the script and records what arrives.
void SilenceAfterScript(testsupport::ScriptedRtspServer &server);
// The client ports of the last UDP SETUP the server received (0 when none).
unsigned ClientDataPort(const testsupport::ScriptedRtspServer &server);

using testsupport::Concatenated;
using testsupport::PacketRun;
using testsupport::SendFrames;
// RTP packets of payload type 33 with pseudo-random payloads and their concatenated payload.
PacketRun MakePacketRun(size_t count, size_t payloadSize, uint32_t seed, uint16_t firstSequence = 1);
std::vector<uint8_t> Bytes(const std::string &text);

// ----- velmora-receive -----

struct ToolRun
{
  int exitCode = -1;
  std::string err;
  std::string stats;   // the stats JSON
  std::vector<uint8_t> output;
  Milliseconds duration{0};
};

// Runs velmora-receive with a temporary log folder, output file and stats file, -q, and the
// given arguments before the URL.
ToolRun RunReceiver(const std::string &url, const std::vector<std::string> &arguments, Milliseconds timeout);
// The raw text of one value of the flat stats object ("(absent)" when missing).
using testsupport::JsonField;
using testsupport::HangBound;
// The line "velmora-receive: <cause>" (the first one of the tool's standard error).
std::string CauseLine(const std::string &err);

bool Contains(const std::string &text, const std::string &part);
bool Contains(const std::wstring &text, const std::wstring &part);
// ASCII text widened.
std::wstring Wide(const std::string &text);
} // namespace faults
