/*
 * Walks a buffer in steps of 188 bytes, decodes each packet header and compares its continuity
 * counter with the last one remembered for that PID. Counter errors are counted and the walk goes
 * on, while a wrong sync byte ends it at once. The report keeps the first problem found, and the
 * packet numbers in it count from zero.
 */
#include "TransportStreamCheck.h"

#include <cstdarg>
#include <cstdio>

namespace testsupport
{
namespace
{
constexpr size_t kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr unsigned kNullPid = 0x1FFF;

struct PidState
{
  unsigned counter = 0;
  // Set when the last packet reused its predecessor's counter, so that a third one in a row is an
  // error.
  bool repeated = false;
};

struct PacketHeader
{
  unsigned pid;
  bool hasPayload;
  bool discontinuity;
  unsigned counter;
};

PacketHeader ReadHeader(const uint8_t *packet)
{
  PacketHeader header;
  // The PID has 13 bits: bytes 0x41 0x00 give 0x100, as the top three bits of the first byte are
  // flags.
  header.pid = ((packet[1] & 0x1F) << 8) | packet[2];
  const unsigned adaptationControl = (packet[3] >> 4) & 0x3;
  header.hasPayload = (adaptationControl & 0x1) != 0;
  header.counter = packet[3] & 0x0F;
  // The adaptation field's length byte, then its flags; bit 7 of the flags is the discontinuity
  // indicator.
  header.discontinuity = (adaptationControl & 0x2) != 0 && packet[4] > 0 && (packet[5] & 0x80) != 0;
  return header;
}

__attribute__((format(printf, 1, 2))) std::string Describe(const char *format, ...)
{
  // Longer text is cut to 159 characters.
  char text[160];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof(text), format, arguments);
  va_end(arguments);
  return text;
}
} // namespace

TransportStreamReport CheckTransportStream(const uint8_t *data, size_t size)
{
  TransportStreamReport report;
  std::map<unsigned, PidState> states;
  const size_t whole = size - size % kPacketSize;
  for (size_t offset = 0; offset < whole; offset += kPacketSize)
  {
    const uint8_t *packet = data + offset;
    if (packet[0] != kSyncByte)
    {
      report.firstProblem = Describe("packet %llu at offset %zu starts with 0x%02X, not 0x47",
                                     static_cast<unsigned long long>(report.packets), offset, packet[0]);
      return report;
    }
    const PacketHeader header = ReadHeader(packet);
    report.packets++;
    report.packetsPerPid[header.pid]++;
    if (header.pid == kNullPid || !header.hasPayload)
      continue;
    auto found = states.find(header.pid);
    if (found == states.end() || header.discontinuity)
    {
      states[header.pid] = PidState{header.counter, false};
      continue;
    }
    PidState &state = found->second;
    // The counter has four bits, so 15 is followed by 0.
    const bool next = header.counter == ((state.counter + 1) & 0x0F);
    const bool repeat = header.counter == state.counter && !state.repeated;
    if (!next && !repeat)
    {
      report.continuityErrors++;
      if (report.firstProblem.empty())
        report.firstProblem = Describe("PID 0x%04X: continuity counter %u after %u at packet %llu", header.pid,
                                       header.counter, state.counter,
                                       static_cast<unsigned long long>(report.packets - 1));
    }
    // The state moves on even after an error, so one lost packet counts once and not again for
    // every packet after it.
    state.repeated = repeat;
    state.counter = header.counter;
  }
  if (whole != size && report.firstProblem.empty())
    report.firstProblem = Describe("%zu trailing bytes after %llu whole packets", size - whole,
                                   static_cast<unsigned long long>(report.packets));
  return report;
}
} // namespace testsupport
