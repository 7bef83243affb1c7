#pragma once

// Reads a transport stream back for the muxer tests: packets with their header and adaptation
// field, PES packets reassembled per PID, and program-specific sections. Every rule the reader
// checks on the way goes into Problem(), so a test can print the first fault it found.

#include <cstdint>
#include <string>
#include <vector>

namespace mpegtstest
{
struct TsPacket
{
  size_t index = 0;
  unsigned pid = 0;
  bool unitStart = false;
  unsigned continuity = 0;
  bool hasPayload = false;
  bool hasAdaptation = false;
  unsigned adaptationLength = 0; // the field's length byte
  bool randomAccess = false;
  bool hasPcr = false;
  int64_t pcr = 0; // 90 kHz base (the extension must be 0)
  std::vector<uint8_t> payload;
};

struct Pes
{
  unsigned pid = 0;
  size_t firstPacket = 0;
  bool randomAccess = false;
  unsigned streamId = 0;
  unsigned lengthField = 0;
  bool dataAligned = false;
  bool hasPts = false;
  bool hasDts = false;
  int64_t pts = 0;
  int64_t dts = 0;
  std::vector<uint8_t> data; // the elementary-stream bytes after the header
};

struct StreamEntry
{
  unsigned streamType = 0;
  unsigned pid = 0;
};

struct ProgramTables
{
  bool found = false;
  unsigned programNumber = 0;
  unsigned programMapPid = 0;
  unsigned pcrPid = 0;
  std::vector<StreamEntry> streams;
};

class TransportStreamReader
{
public:
  explicit TransportStreamReader(const std::vector<uint8_t> &bytes);

  const std::vector<TsPacket> &Packets() const { return this->packets; }
  // PES packets in stream order (all PIDs but 0 and the program map's).
  std::vector<Pes> PesPackets() const;
  // The first PAT and the PMT it points to.
  ProgramTables Tables() const;
  // Indexes of the packets that start a PAT section.
  std::vector<size_t> TablePackets() const;
  const std::string &Problem() const { return this->problem; }

private:
  void Fail(const std::string &text);
  void ReadPacket(const uint8_t *packet, size_t index);
  // A section's bytes (table id .. CRC) from a packet payload, checked for length and CRC.
  bool ReadSection(const TsPacket &packet, std::vector<uint8_t> &section) const;
  bool ReadPesHeader(Pes &pes, const std::vector<uint8_t> &bytes) const;

  std::vector<TsPacket> packets;
  mutable std::string problem;
};

// CRC-32 of sections written bit by bit, independent of the muxer's table.
uint32_t SectionCrc(const uint8_t *data, size_t length);
// A timestamp field of a PES header, with its markers and 4-bit prefix checked.
bool DecodeTimestamp(const uint8_t *field, unsigned prefix, int64_t &value);
} // namespace mpegtstest
