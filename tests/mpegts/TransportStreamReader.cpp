/*
 * Splits a byte buffer into 188-byte packets, checks each header and keeps the decoded packets in
 * stream order. The constructor does all of that; the const methods later walk the stored packets
 * to find the tables or rebuild PES units. PesPackets calls Tables first, because it has to know
 * which PID carries the program map and leave it out. Both stages report through the same problem
 * text, which is mutable so that const methods can set it.
 */
#include "TransportStreamReader.h"

#include <algorithm>
#include <map>

namespace mpegtstest
{
namespace
{
constexpr size_t kPacketSize = 188;
constexpr unsigned kPatPid = 0;
} // namespace

uint32_t SectionCrc(const uint8_t *data, size_t length)
{
  // Bits go in from the highest down, starting from all ones and with no final inversion. If the
  // first input bit is 0, it differs from the top bit, so the register becomes 0xFFFFFFFE ^
  // 0x04C11DB7 = 0xFB3EE249; a first bit of 1 leaves 0xFFFFFFFE.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t index = 0; index < length; index++)
    for (int bit = 7; bit >= 0; bit--)
    {
      const bool in = ((data[index] >> bit) & 1) != 0;
      const bool top = (crc & 0x80000000u) != 0;
      crc <<= 1;
      if (in != top)
        crc ^= 0x04C11DB7u;
    }
  return crc;
}

bool DecodeTimestamp(const uint8_t *field, unsigned prefix, int64_t &value)
{
  // The lowest bit of bytes 0, 2 and 4 is a marker that must be 1. On failure value stays
  // untouched.
  if ((field[0] >> 4) != prefix || (field[0] & 1) == 0 || (field[2] & 1) == 0 || (field[4] & 1) == 0)
    return false;
  // The 33 bits come in pieces of 3, 8, 7, 8 and 7. The bytes 21 00 05 BF 21 (hex) with prefix 2
  // give 2 << 15 = 65536, 191 << 7 = 24448 and 16, together 90000.
  value = (static_cast<int64_t>((field[0] >> 1) & 0x07) << 30) | (static_cast<int64_t>(field[1]) << 22) |
          (static_cast<int64_t>(field[2] >> 1) << 15) | (static_cast<int64_t>(field[3]) << 7) | (field[4] >> 1);
  return true;
}

TransportStreamReader::TransportStreamReader(const std::vector<uint8_t> &bytes)
{
  if (bytes.size() % kPacketSize != 0)
    this->Fail("size " + std::to_string(bytes.size()) + " is not a whole number of packets");
  // A partial packet at the end is not read: 400 bytes give two packets and leave 24.
  for (size_t offset = 0; offset + kPacketSize <= bytes.size(); offset += kPacketSize)
    this->ReadPacket(bytes.data() + offset, offset / kPacketSize);
}

void TransportStreamReader::Fail(const std::string &text)
{
  // Later calls are ignored, so a follow-on fault within a packet cannot hide the one that caused
  // it.
  if (this->problem.empty())
    this->problem = text;
}

void TransportStreamReader::ReadPacket(const uint8_t *data, size_t index)
{
  const std::string where = "packet " + std::to_string(index) + ": ";
  // Where a check returns, the packet is not stored; where it only calls Fail, reading goes on and
  // the packet is kept. An index can therefore differ from the position in the packets vector.
  if (data[0] != 0x47)
    return this->Fail(where + "no sync byte");
  TsPacket packet;
  packet.index = index;
  packet.pid = ((data[1] & 0x1F) << 8) | data[2];
  packet.unitStart = (data[1] & 0x40) != 0;
  if ((data[1] & 0x80) != 0 || (data[3] & 0xC0) != 0)
    this->Fail(where + "error or scrambling bits set");
  const unsigned control = (data[3] >> 4) & 0x3;
  if (control == 0)
    this->Fail(where + "reserved adaptation field control");
  packet.hasAdaptation = (control & 0x2) != 0;
  packet.hasPayload = (control & 0x1) != 0;
  packet.continuity = data[3] & 0x0F;
  size_t payloadStart = 4;
  if (packet.hasAdaptation)
  {
    packet.adaptationLength = data[4];
    // Four header bytes and the length byte leave 183. A packet with payload must keep at least
    // one byte of that for it, hence 182.
    const unsigned limit = packet.hasPayload ? 182 : 183;
    if (packet.adaptationLength > limit)
      return this->Fail(where + "adaptation field too long");
    payloadStart = 5 + packet.adaptationLength;
    // Length 0 is valid: the length byte alone then takes up one byte, and there is no flags byte
    // to read.
    if (packet.adaptationLength > 0)
    {
      const uint8_t flags = data[5];
      packet.randomAccess = (flags & 0x40) != 0;
      packet.hasPcr = (flags & 0x10) != 0;
      if ((flags & 0x8F) != 0)
        this->Fail(where + "unexpected adaptation field flags");
      size_t used = 6;
      if (packet.hasPcr)
      {
        const uint8_t *pcr = data + 6;
        packet.pcr = (static_cast<int64_t>(pcr[0]) << 25) | (pcr[1] << 17) | (pcr[2] << 9) | (pcr[3] << 1) | (pcr[4] >> 7);
        if ((pcr[4] & 0x7E) != 0x7E || (pcr[4] & 1) != 0 || pcr[5] != 0)
          this->Fail(where + "PCR reserved bits or extension wrong");
        used += 6;
      }
      for (size_t at = used; at < payloadStart; at++)
        if (data[at] != 0xFF)
          return this->Fail(where + "stuffing byte is not 0xFF");
    }
  }
  // Without payload the length must be exactly 183, since 5 + 183 = 188.
  if (!packet.hasPayload && payloadStart != kPacketSize)
    this->Fail(where + "packet without payload does not fill itself with its adaptation field");
  if (packet.hasPayload)
    packet.payload.assign(data + payloadStart, data + kPacketSize);
  this->packets.push_back(std::move(packet));
}

bool TransportStreamReader::ReadSection(const TsPacket &packet, std::vector<uint8_t> &section) const
{
  const std::vector<uint8_t> &payload = packet.payload;
  // Byte 0 is the pointer field; only 0 is accepted, so the section starts right behind it.
  if (!packet.unitStart || payload.size() < 4 || payload[0] != 0)
    return false;
  // The length counts what follows the first 3 section bytes. A length of 13 makes a 16-byte
  // section, which must fit in this one payload; sections spread over several packets are refused.
  const size_t length = ((payload[2] & 0x0F) << 8) | payload[3];
  if ((payload[2] & 0xC0) != 0x80 || 1 + 3 + length > payload.size())
    return false;
  section.assign(payload.begin() + 1, payload.begin() + 1 + 3 + static_cast<long>(length));
  for (size_t at = 1 + 3 + length; at < payload.size(); at++)
    if (payload[at] != 0xFF)
      return false;
  // Over a whole section with its CRC the CRC comes out as zero.
  return SectionCrc(section.data(), section.size()) == 0;
}

ProgramTables TransportStreamReader::Tables() const
{
  ProgramTables tables;
  std::vector<uint8_t> section;
  for (const TsPacket &packet : this->packets)
  {
    if (packet.pid != kPatPid || !packet.unitStart)
      continue;
    // Size 16 means 8 header bytes, a single 4-byte program entry and 4 CRC bytes, so a PAT with
    // several programs is refused.
    if (!this->ReadSection(packet, section) || section[0] != 0x00 || section.size() != 16)
    {
      this->problem = "PAT section not readable or CRC wrong";
      return tables;
    }
    tables.programNumber = (section[8] << 8) | section[9];
    tables.programMapPid = ((section[10] & 0x1F) << 8) | section[11];
    break;
  }
  for (const TsPacket &packet : this->packets)
  {
    // A map PID of 0 means that no PAT was read, and the loop then matches nothing and found stays
    // false.
    if (tables.programMapPid == 0 || packet.pid != tables.programMapPid || !packet.unitStart)
      continue;
    if (!this->ReadSection(packet, section) || section[0] != 0x02 || section.size() < 16)
    {
      this->problem = "PMT section not readable or CRC wrong";
      return tables;
    }
    if (static_cast<unsigned>((section[3] << 8) | section[4]) != tables.programNumber)
      this->problem = "PMT of another program";
    tables.pcrPid = ((section[8] & 0x1F) << 8) | section[9];
    const size_t programInfo = ((section[10] & 0x0F) << 8) | section[11];
    // Entries end before the 4 CRC bytes. With 26 bytes and no program info they start at 12 and
    // 17, and 22 + 5 exceeds 22. The size check above keeps the subtraction from wrapping.
    for (size_t at = 12 + programInfo; at + 5 <= section.size() - 4;)
    {
      StreamEntry entry;
      entry.streamType = section[at];
      entry.pid = ((section[at + 1] & 0x1F) << 8) | section[at + 2];
      const size_t info = ((section[at + 3] & 0x0F) << 8) | section[at + 4];
      tables.streams.push_back(entry);
      at += 5 + info;
    }
    tables.found = true;
    break;
  }
  return tables;
}

std::vector<size_t> TransportStreamReader::TablePackets() const
{
  std::vector<size_t> indexes;
  for (const TsPacket &packet : this->packets)
    if (packet.pid == kPatPid && packet.unitStart)
      indexes.push_back(packet.index);
  return indexes;
}

bool TransportStreamReader::ReadPesHeader(Pes &pes, const std::vector<uint8_t> &bytes) const
{
  if (bytes.size() < 9 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1)
    return false;
  pes.streamId = bytes[3];
  pes.lengthField = (bytes[4] << 8) | bytes[5];
  if ((bytes[6] & 0xC0) != 0x80)
    return false;
  pes.dataAligned = (bytes[6] & 0x04) != 0;
  const unsigned flags = bytes[7] >> 6;
  // Flag value 1 would be a DTS without a PTS, which is forbidden. The six lower bits announce
  // optional fields, which this reader does not accept.
  if (flags == 1 || (bytes[7] & 0x3F) != 0)
    return false;
  const size_t headerLength = bytes[8];
  if (9 + headerLength > bytes.size())
    return false;
  pes.hasPts = (flags & 0x2) != 0;
  pes.hasDts = flags == 0x3;
  // The header length must match the timestamps exactly, so stuffing in the PES header is refused
  // too.
  if (headerLength != (pes.hasDts ? 10u : pes.hasPts ? 5u : 0u))
    return false;
  if (pes.hasPts && !DecodeTimestamp(bytes.data() + 9, pes.hasDts ? 0x3 : 0x2, pes.pts))
    return false;
  if (pes.hasDts && !DecodeTimestamp(bytes.data() + 14, 0x1, pes.dts))
    return false;
  // Length 0 leaves the size open; otherwise it counts the bytes after the first six.
  if (pes.lengthField != 0 && pes.lengthField != bytes.size() - 6)
    return false;
  pes.data.assign(bytes.begin() + 9 + static_cast<long>(headerLength), bytes.end());
  return true;
}

std::vector<Pes> TransportStreamReader::PesPackets() const
{
  ProgramTables tables = this->Tables();
  std::vector<Pes> done;
  std::map<unsigned, std::pair<Pes, std::vector<uint8_t>>> open;
  auto finish = [&](unsigned pid) {
    auto found = open.find(pid);
    if (found == open.end())
      return;
    Pes pes = found->second.first;
    // A unit with a malformed header is still returned, but with empty data, because data is
    // filled last.
    if (!this->ReadPesHeader(pes, found->second.second))
      this->problem = "PES header on PID " + std::to_string(pid) + " at packet " + std::to_string(pes.firstPacket) + " is malformed";
    done.push_back(std::move(pes));
    open.erase(found);
  };
  for (const TsPacket &packet : this->packets)
  {
    if (packet.pid == kPatPid || packet.pid == tables.programMapPid || !packet.hasPayload)
      continue;
    if (packet.unitStart)
    {
      // Nothing but the next unit start on the same PID marks the end of a unit.
      finish(packet.pid);
      Pes pes;
      pes.pid = packet.pid;
      pes.firstPacket = packet.index;
      pes.randomAccess = packet.randomAccess;
      open[packet.pid] = {pes, {}};
    }
    auto found = open.find(packet.pid);
    if (found == open.end())
    {
      this->problem = "payload before a unit start on PID " + std::to_string(packet.pid);
      continue;
    }
    found->second.second.insert(found->second.second.end(), packet.payload.begin(), packet.payload.end());
  }
  // The last unit of each PID has no successor to close it. Each finish erases its entry, so the
  // loop ends.
  while (!open.empty())
    finish(open.begin()->first);
  // Order by first packet, as they were written.
  std::vector<Pes> ordered(done);
  // Units were added as they were completed: one begun at packet 3 and closed at 40 comes after
  // one begun at 10 and closed at 20. No two share a first packet, so the order is unambiguous.
  std::sort(ordered.begin(), ordered.end(), [](const Pes &a, const Pes &b) { return a.firstPacket < b.firstPacket; });
  return ordered;
}
} // namespace mpegtstest
