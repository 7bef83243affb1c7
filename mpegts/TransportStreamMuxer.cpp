/*
 * Packs access units into 188-byte transport packets and appends them to the caller's buffer.
 * WriteUnit works out which PCR points and tables are due, has the Write methods lay the packets
 * out in the scratch block through one PacketWriter, then appends the block in a single call.
 * Continuity counters and clock values are changed in a copy of the mux state, which replaces the
 * real one only after the append succeeds. The streams must all be added before the first unit.
 */
#include "mpegts/TransportStreamMuxer.h"

#include "common/LinearBuffer.h"
#include "platform/Memory.h"

#include <climits>
#include <cstring>

namespace
{
constexpr unsigned kHeaderSize = 4;
constexpr unsigned kPayloadSize = CTransportStreamMuxer::kPacketSize - kHeaderSize; // 184
constexpr uint8_t kSyncByte = 0x47;
constexpr unsigned kPatPid = 0x0000;
constexpr unsigned kPatIndex = 0;
constexpr unsigned kPmtIndex = 1;
// MuxState::continuity holds the PAT counter at 0, the PMT counter at 1 and stream i at 2 + i.
constexpr unsigned kStreamIndexBase = 2;
constexpr unsigned kMaximumPesPacketLength = 0xFFFF;
constexpr int64_t kTimestampMask = (int64_t{1} << 33) - 1;
// Adaptation field flags.
constexpr uint8_t kRandomAccess = 0x40;
constexpr uint8_t kPcrFlag = 0x10;
constexpr unsigned kPcrFieldSize = 6;
// PES header: start code prefix and id (4), length (2), flags (2), header data length (1).
constexpr unsigned kPesFixedHeaderSize = 9;
constexpr unsigned kTimestampFieldSize = 5;
// Access unit delimiters for units that start without one ("any slice type" picture kinds).
constexpr unsigned char kH264Delimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
constexpr unsigned char kH265Delimiter[] = {0x00, 0x00, 0x00, 0x01, 0x46, 0x01, 0x50};
// The longest prefix is 9 + 10 + 7 = 26 bytes. It sizes the local array in WritePes and enters the
// packet estimate in WriteUnit, so a longer header or delimiter must be counted here.
constexpr unsigned kMaximumPrefixSize = kPesFixedHeaderSize + 2 * kTimestampFieldSize + sizeof(kH265Delimiter);

// Built at compile time: entry i is the remainder left after shifting byte i through the
// polynomial, top bit first, which lets CrcOf take a whole byte per step.
struct CrcTable
{
  uint32_t values[256];
  constexpr CrcTable() : values()
  {
    for (uint32_t index = 0; index < 256; index++)
    {
      uint32_t crc = index << 24;
      for (int bit = 0; bit < 8; bit++)
        crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
      this->values[index] = crc;
    }
  }
};
constexpr CrcTable kCrcTable;

// Running this over a section together with its stored CRC gives 0, which is how a receiver checks
// it.
uint32_t CrcOf(const unsigned char *data, unsigned length)
{
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned index = 0; index < length; index++)
    crc = (crc << 8) ^ kCrcTable.values[((crc >> 24) ^ data[index]) & 0xFF];
  return crc;
}

bool IsVideoType(unsigned streamType)
{
  return streamType == TRANSPORT_STREAM_TYPE_MPEG2_VIDEO || streamType == TRANSPORT_STREAM_TYPE_H264 ||
         streamType == TRANSPORT_STREAM_TYPE_H265;
}

bool IsKnownType(unsigned streamType)
{
  return IsVideoType(streamType) || streamType == TRANSPORT_STREAM_TYPE_MPEG1_AUDIO ||
         streamType == TRANSPORT_STREAM_TYPE_MPEG2_AUDIO || streamType == TRANSPORT_STREAM_TYPE_AAC_ADTS ||
         streamType == TRANSPORT_STREAM_TYPE_AAC_LATM;
}

// Offset of the first NAL unit header after a leading start code, or 0 when the unit does not
// begin with one.
unsigned LeadingNalOffset(const unsigned char *data, unsigned length)
{
  if (length >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1)
    return 4;
  if (length >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1)
    return 3;
  return 0;
}

// The delimiter to put before the unit, or null when it has one or is not a NAL unit stream.
const unsigned char *MissingDelimiter(unsigned streamType, const unsigned char *data, unsigned length,
                                      unsigned &delimiterSize)
{
  delimiterSize = 0;
  if (streamType != TRANSPORT_STREAM_TYPE_H264 && streamType != TRANSPORT_STREAM_TYPE_H265)
    return nullptr;
  const unsigned offset = LeadingNalOffset(data, length);
  // A unit without a leading start code is left as it is. The second test also keeps the header
  // byte below from being read past the end when the unit is nothing but a start code.
  if (offset == 0 || offset >= length)
    return nullptr;
  if (streamType == TRANSPORT_STREAM_TYPE_H264)
  {
    // H.264 keeps the NAL type in the low five bits, and 9 is the access unit delimiter.
    if ((data[offset] & 0x1F) == 9)
      return nullptr;
    delimiterSize = sizeof(kH264Delimiter);
    return kH264Delimiter;
  }
  // H.265 keeps the NAL type in the six bits above the lowest one: 0x46 >> 1 is 35, its access
  // unit delimiter.
  if (((data[offset] >> 1) & 0x3F) == 35)
    return nullptr;
  delimiterSize = sizeof(kH265Delimiter);
  return kH265Delimiter;
}

// A 33-bit timestamp in the five-byte form of PES headers: a 4-bit prefix, then bits 32-30,
// 29-15 and 14-0, each group followed by a marker bit.
void PutTimestamp(unsigned char *field, unsigned prefix, int64_t value)
{
  // The mask makes the value wrap at 2^33. With prefix 2, the value 90000 becomes the bytes 21 00
  // 05 BF 21.
  const uint64_t time = static_cast<uint64_t>(value & kTimestampMask);
  field[0] = static_cast<unsigned char>((prefix << 4) | ((time >> 29) & 0x0E) | 0x01);
  field[1] = static_cast<unsigned char>(time >> 22);
  field[2] = static_cast<unsigned char>(((time >> 14) & 0xFE) | 0x01);
  field[3] = static_cast<unsigned char>(time >> 7);
  field[4] = static_cast<unsigned char>(((time << 1) & 0xFE) | 0x01);
}

// A PCR with a 90 kHz base and a zero 27 MHz extension.
void PutPcr(unsigned char *field, int64_t value)
{
  const uint64_t base = static_cast<uint64_t>(value & kTimestampMask);
  field[0] = static_cast<unsigned char>(base >> 25);
  field[1] = static_cast<unsigned char>(base >> 17);
  field[2] = static_cast<unsigned char>(base >> 9);
  field[3] = static_cast<unsigned char>(base >> 1);
  // Holds the lowest base bit, six reserved bits set to one and the top bit of the zero extension.
  field[4] = static_cast<unsigned char>(((base & 1) << 7) | 0x7E);
  field[5] = 0x00;
}
// Common section head: table id, section length (of what follows it, CRC included), table id
// extension, version 0 current, section 0 of 0.
unsigned PutSectionHead(unsigned char *section, unsigned tableId, unsigned extension, unsigned bodyLength)
{
  // Counts the five bytes from the extension to the last section number, the body and the CRC. A
  // PAT with its 4-byte body gets 13, which makes 16 bytes with the three before the count. The
  // caller must then write exactly bodyLength bytes.
  const unsigned sectionLength = 5 + bodyLength + 4;
  section[0] = static_cast<unsigned char>(tableId);
  section[1] = static_cast<unsigned char>(0xB0 | ((sectionLength >> 8) & 0x0F));
  section[2] = static_cast<unsigned char>(sectionLength);
  section[3] = static_cast<unsigned char>(extension >> 8);
  section[4] = static_cast<unsigned char>(extension);
  section[5] = 0xC1;
  section[6] = 0x00;
  section[7] = 0x00;
  return 8;
}

// Covers everything from the table id on, so it must come last, and the array needs four more
// bytes after length.
unsigned PutCrc(unsigned char *section, unsigned length)
{
  const uint32_t crc = CrcOf(section, length);
  section[length] = static_cast<unsigned char>(crc >> 24);
  section[length + 1] = static_cast<unsigned char>(crc >> 16);
  section[length + 2] = static_cast<unsigned char>(crc >> 8);
  section[length + 3] = static_cast<unsigned char>(crc);
  return length + 4;
}

} // namespace

// Writes packets one after another into the scratch block.
struct CTransportStreamMuxer::PacketWriter
{
  // Begin moves this on by one packet without checking for room, so EnsureScratch must have
  // reserved enough beforehand.
  unsigned char *next;

  // Starts a packet: header, then an adaptation field of the given total size (0: none) with
  // the flags and an optional PCR, filled with stuffing. Answers where the payload goes.
  unsigned char *Begin(unsigned pid, bool unitStart, uint8_t &continuity, bool payload, unsigned adaptationSize,
                       uint8_t flags, bool withPcr, int64_t pcr)
  {
    unsigned char *packet = this->next;
    this->next += CTransportStreamMuxer::kPacketSize;
    packet[0] = kSyncByte;
    packet[1] = static_cast<unsigned char>((unitStart ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
    packet[2] = static_cast<unsigned char>(pid);
    const unsigned control = (adaptationSize > 0 ? 0x2 : 0x0) | (payload ? 0x1 : 0x0);
    // The counter holds the next value; only packets with payload advance it, the others repeat
    // the last one.
    const unsigned counter = payload ? continuity : (continuity + 0x0F) & 0x0F;
    if (payload)
      continuity = static_cast<uint8_t>((continuity + 1) & 0x0F);
    packet[3] = static_cast<unsigned char>((control << 4) | counter);
    if (adaptationSize == 0)
      return packet + kHeaderSize;
    unsigned char *field = packet + kHeaderSize;
    // The length byte does not count itself. A field of one byte in total therefore holds just a 0
    // and has no flags byte, which is how a packet is padded by a single byte.
    field[0] = static_cast<unsigned char>(adaptationSize - 1);
    if (adaptationSize > 1)
    {
      field[1] = static_cast<unsigned char>(flags | (withPcr ? kPcrFlag : 0));
      unsigned used = 2;
      if (withPcr)
      {
        PutPcr(field + 2, pcr);
        used += kPcrFieldSize;
      }
      std::memset(field + used, 0xFF, adaptationSize - used);
    }
    return field + adaptationSize;
  }
};

CTransportStreamMuxer::CTransportStreamMuxer() = default;

CTransportStreamMuxer::~CTransportStreamMuxer()
{
  if (this->scratch != nullptr)
    CoTaskMemFree(this->scratch);
}

unsigned CTransportStreamMuxer::AddStream(unsigned streamType)
{
  // The PMT is always written as version 0, so a stream added after the first unit would change
  // the table without receivers being told.
  if (this->state.started || this->streamCount >= kMaximumStreams || !IsKnownType(streamType))
    return UINT_MAX;
  // Numbers the stream within its kind: audio, video, audio get 0xC0, 0xE0 and 0xC1. With at most
  // 16 streams the number stays within the low four bits.
  unsigned sameKind = 0;
  for (unsigned index = 0; index < this->streamCount; index++)
    sameKind += IsVideoType(this->streamTypes[index]) == IsVideoType(streamType) ? 1 : 0;
  const unsigned index = this->streamCount++;
  this->streamTypes[index] = streamType;
  this->streamIds[index] = (IsVideoType(streamType) ? 0xE0 : 0xC0) + sameKind;
  // The first video stream carries the PCR, else the first stream.
  if (IsVideoType(streamType) && (index == 0 || !IsVideoType(this->streamTypes[this->pcrStream])))
    this->pcrStream = index;
  return index;
}

unsigned CTransportStreamMuxer::GetStreamType(unsigned stream) const
{
  return stream < this->streamCount ? this->streamTypes[stream] : UINT_MAX;
}

unsigned CTransportStreamMuxer::GetPid(unsigned stream) const
{
  return stream < this->streamCount ? kFirstStreamPid + stream : UINT_MAX;
}

unsigned CTransportStreamMuxer::GetStreamId(unsigned stream) const
{
  return stream < this->streamCount ? this->streamIds[stream] : UINT_MAX;
}

unsigned CTransportStreamMuxer::GetPcrPid() const
{
  return this->streamCount > 0 ? kFirstStreamPid + this->pcrStream : UINT_MAX;
}

bool CTransportStreamMuxer::IsVideo(unsigned stream) const
{
  return stream < this->streamCount && IsVideoType(this->streamTypes[stream]);
}

uint32_t CTransportStreamMuxer::ComputeCrc32(const unsigned char *data, unsigned length)
{
  return CrcOf(data, length);
}

// Makes room for the given number of packets. The block grows but never shrinks, and on failure
// the old block and its size stay in place. It may move, so take pointers into it only after this
// call.
bool CTransportStreamMuxer::EnsureScratch(unsigned packets)
{
  const uint64_t needed = static_cast<uint64_t>(packets) * kPacketSize;
  if (needed <= this->scratchSize)
    return true;
  if (needed > UINT_MAX)
    return false;
  void *grown = CoTaskMemRealloc(this->scratch, static_cast<size_t>(needed));
  if (grown == nullptr)
    return false;
  this->scratch = static_cast<unsigned char *>(grown);
  this->scratchSize = static_cast<unsigned>(needed);
  return true;
}

bool CTransportStreamMuxer::WriteUnit(CLinearBuffer *output, unsigned stream, const unsigned char *data,
                                      unsigned length, int64_t pts, int64_t dts, bool key)
{
  if (output == nullptr || data == nullptr || length == 0 || stream >= this->streamCount || pts < 0)
    return false;
  if (dts != kNoTimestamp && (dts < 0 || dts > pts))
    return false;
  // A PTS alone also states the decode time, so an equal DTS is dropped and the header becomes
  // five bytes shorter.
  if (dts == pts)
    dts = kNoTimestamp;
  // Audio PES packets always state their length (flags, header data length, timestamps, unit).
  const unsigned headerRest = 3 + (dts != kNoTimestamp ? 2 : 1) * kTimestampFieldSize;
  // With a PTS only, the largest audio unit is 65535 - 8 = 65527 bytes. Video is exempt because
  // WritePes can state a length of 0 for it.
  if (!IsVideoType(this->streamTypes[stream]) && static_cast<uint64_t>(length) + headerRest > kMaximumPesPacketLength)
    return false;

  MuxState next = this->state;
  const int64_t decodeTime = dts != kNoTimestamp ? dts : pts;
  // The clock only moves forward, so a unit that arrives late from another stream cannot pull the
  // PCR back.
  if (!next.started || decodeTime > next.clock)
    next.clock = decodeTime;
  const int64_t pcrTime = next.clock > kPcrLead ? next.clock - kPcrLead : 0;
  const bool onPcrStream = stream == this->pcrStream;

  // Packets of PCR only fill a longer gap since the last PCR, one per kPcrInterval.
  const int64_t gap = pcrTime - next.lastPcr;
  // Subtracting 1 leaves between 1 and 3600 ticks for the unit itself. A gap of 9000 gives two
  // fills, at +3600 and +7200, with 1800 left; a gap of 7200 gives one. Above kMaxFilledGap the
  // PCR jumps without fills, which bounds the packets one call can add to the scratch block.
  const unsigned fills = next.started && gap > kPcrInterval && gap <= kMaxFilledGap
                             ? static_cast<unsigned>((gap - 1) / kPcrInterval)
                             : 0;
  // The division rounds down, and the first packet can lose 8 bytes to its adaptation field; the 2
  // extra packets cover both.
  const unsigned pesPackets = static_cast<unsigned>((static_cast<uint64_t>(length) + kMaximumPrefixSize) / kPayloadSize + 2);
  // Each PCR point may bring PAT, PMT and a packet of PCR only.
  if (!this->EnsureScratch(pesPackets + 3 * (fills + 1)))
    return false;

  PacketWriter writer{this->scratch};
  for (unsigned fill = 0; fill < fills; fill++)
  {
    // WritePcrOnly stores this value in lastPcr, so each round starts from the point before. If
    // PCR and tables were last written together, the first fill is 3600 ticks later and brings no
    // tables, while the second, at 7200, does.
    const int64_t at = next.lastPcr + kPcrInterval;
    if (at - next.lastTables >= kTableRefresh)
    {
      next.lastTables = at;
      this->WriteTables(writer, next);
    }
    this->WritePcrOnly(writer, next, at);
  }
  // A key unit on the PCR stream gets a PCR even when less than kPcrRefresh has passed, so a
  // receiver starting there has a clock at once.
  const bool pcrDue = !next.started || pcrTime - next.lastPcr >= kPcrRefresh || (key && onPcrStream);
  // The tables go before the PCR and the unit, so the output begins with PAT and PMT and a
  // receiver knows the PIDs before their packets come.
  if (!next.started || (pcrDue && pcrTime - next.lastTables >= kTableRefresh))
  {
    next.lastTables = pcrTime;
    this->WriteTables(writer, next);
  }
  // A unit of another stream cannot carry the PCR in its own packets, since the PMT names the PCR
  // stream's PID. It is preceded by a separate packet on that PID. On the PCR stream itself,
  // WritePes puts the value into the unit's first packet.
  if (pcrDue && !onPcrStream)
    this->WritePcrOnly(writer, next, pcrTime);
  if (pcrDue && onPcrStream)
    next.lastPcr = pcrTime;
  next.started = true;
  this->WritePes(writer, next, stream, data, length, pts, dts, key, pcrDue && onPcrStream, pcrTime);

  const unsigned size = static_cast<unsigned>(writer.next - this->scratch);
  // Passes twice the current size as the growth figure, or the size itself when doubling would
  // overflow 32 bits.
  const unsigned grow = output->GetSize() <= UINT_MAX / 2 ? 2 * output->GetSize() : output->GetSize();
  if (output->AppendGrowing(this->scratch, size, grow) != size)
    return false;
  // Reached only when all bytes were appended. After a failure the old counters remain, so the
  // next unit carries on from the last packet that was really output.
  this->state = next;
  return true;
}

void CTransportStreamMuxer::WritePcrOnly(PacketWriter &writer, MuxState &next, int64_t pcr) const
{
  uint8_t &continuity = next.continuity[kStreamIndexBase + this->pcrStream];
  // An adaptation field of 184 bytes takes up the whole packet: length, flags, 6 bytes of PCR and
  // 176 of stuffing. Without payload, the stream's continuity counter must not advance.
  writer.Begin(kFirstStreamPid + this->pcrStream, false, continuity, false, kPayloadSize, 0, true, pcr);
  next.lastPcr = pcr;
}

void CTransportStreamMuxer::WriteTables(PacketWriter &writer, MuxState &next) const
{
  // Each table has to fit into one packet after the pointer field, that is 183 bytes. The PMT with
  // all 16 streams needs 8 + 4 + 80 + 4 = 96, so a higher stream limit or added descriptors must
  // be checked against this.
  unsigned char section[kPayloadSize];
  unsigned length = this->BuildProgramAssociation(section);
  this->WriteSection(writer, kPatPid, next.continuity[kPatIndex], section, length);
  length = this->BuildProgramMap(section);
  this->WriteSection(writer, kProgramMapPid, next.continuity[kPmtIndex], section, length);
}

void CTransportStreamMuxer::WriteSection(PacketWriter &writer, unsigned pid, uint8_t &continuity,
                                         const unsigned char *section, unsigned length) const
{
  unsigned char *payload = writer.Begin(pid, true, continuity, true, 0, 0, false, 0);
  payload[0] = 0x00; // pointer field: the section starts right after it
  std::memcpy(payload + 1, section, length);
  std::memset(payload + 1 + length, 0xFF, kPayloadSize - 1 - length);
}

unsigned CTransportStreamMuxer::BuildProgramAssociation(unsigned char *section) const
{
  constexpr unsigned kTransportStreamId = 1;
  unsigned length = PutSectionHead(section, 0x00, kTransportStreamId, 4);
  section[length++] = static_cast<unsigned char>(kProgramNumber >> 8);
  section[length++] = static_cast<unsigned char>(kProgramNumber);
  // The three reserved bits above a 13-bit PID are set to one, so PID 0x1000 is written as F0 00.
  section[length++] = static_cast<unsigned char>(0xE0 | (kProgramMapPid >> 8));
  section[length++] = static_cast<unsigned char>(kProgramMapPid);
  return PutCrc(section, length);
}

unsigned CTransportStreamMuxer::BuildProgramMap(unsigned char *section) const
{
  // The body length is stated before the body is written: 4 bytes for the PCR PID and program
  // descriptors, then 5 for each stream. It has to match the bytes put below.
  unsigned length = PutSectionHead(section, 0x02, kProgramNumber, 4 + 5 * this->streamCount);
  const unsigned pcrPid = kFirstStreamPid + this->pcrStream;
  section[length++] = static_cast<unsigned char>(0xE0 | (pcrPid >> 8));
  section[length++] = static_cast<unsigned char>(pcrPid);
  section[length++] = 0xF0; // no program descriptors
  section[length++] = 0x00;
  for (unsigned index = 0; index < this->streamCount; index++)
  {
    const unsigned pid = kFirstStreamPid + index;
    section[length++] = static_cast<unsigned char>(this->streamTypes[index]);
    section[length++] = static_cast<unsigned char>(0xE0 | (pid >> 8));
    section[length++] = static_cast<unsigned char>(pid);
    section[length++] = 0xF0; // no stream descriptors
    section[length++] = 0x00;
  }
  return PutCrc(section, length);
}

void CTransportStreamMuxer::WritePes(PacketWriter &writer, MuxState &next, unsigned stream,
                                     const unsigned char *data, unsigned length, int64_t pts, int64_t dts, bool key,
                                     bool withPcr, int64_t pcr) const
{
  // The PES header, and a delimiter where the unit lacks one, go before the unit's bytes.
  unsigned char prefix[kMaximumPrefixSize];
  const bool hasDts = dts != kNoTimestamp;
  const unsigned headerDataLength = hasDts ? 2 * kTimestampFieldSize : kTimestampFieldSize;
  unsigned delimiterSize = 0;
  const unsigned char *delimiter = MissingDelimiter(this->streamTypes[stream], data, length, delimiterSize);
  const unsigned prefixSize = kPesFixedHeaderSize + headerDataLength + delimiterSize;
  // The length field counts what follows it, hence the 6 bytes less. An H.264 unit of 1000 bytes
  // with a PTS and an added delimiter has a prefix of 9 + 5 + 6 = 20 and a length of 1014.
  const uint64_t pesLength = static_cast<uint64_t>(prefixSize - 6) + length;
  // Video units too long for the length field say 0: the PES runs to the next unit start.
  const unsigned lengthField = pesLength <= kMaximumPesPacketLength ? static_cast<unsigned>(pesLength) : 0;
  prefix[0] = 0x00;
  prefix[1] = 0x00;
  prefix[2] = 0x01;
  prefix[3] = static_cast<unsigned char>(this->streamIds[stream]);
  prefix[4] = static_cast<unsigned char>(lengthField >> 8);
  prefix[5] = static_cast<unsigned char>(lengthField);
  prefix[6] = 0x84; // '10', not scrambled, data aligned: every PES starts with an access unit
  prefix[7] = hasDts ? 0xC0 : 0x80;
  prefix[8] = static_cast<unsigned char>(headerDataLength);
  // The 4-bit prefix tells the fields apart: 2 for a PTS alone, 3 for a PTS followed by a DTS, and
  // 1 for that DTS.
  PutTimestamp(prefix + 9, hasDts ? 0x3 : 0x2, pts);
  if (hasDts)
    PutTimestamp(prefix + 14, 0x1, dts);
  if (delimiter != nullptr)
    std::memcpy(prefix + kPesFixedHeaderSize + headerDataLength, delimiter, delimiterSize);

  const unsigned pid = kFirstStreamPid + stream;
  uint8_t &continuity = next.continuity[kStreamIndexBase + stream];
  uint64_t remaining = static_cast<uint64_t>(prefixSize) + length;
  unsigned prefixUsed = 0;
  unsigned dataUsed = 0;
  bool first = true;
  // Splits prefix and unit over packets. With no key flag or PCR, a 300-byte audio unit with a
  // 14-byte prefix leaves 314 bytes: 184 go into the first packet, and the other 130 share the
  // second with a 54-byte adaptation field.
  while (remaining > 0)
  {
    const uint8_t flags = first && key ? kRandomAccess : 0;
    const bool pcrHere = first && withPcr;
    // Takes 8 bytes with a PCR, 2 for the random access flag alone, otherwise none. The stuffing
    // step below only ever enlarges it, so flags and PCR keep their room.
    unsigned adaptation = pcrHere ? 2 + kPcrFieldSize : (flags != 0 ? 2 : 0);
    // The last packet is filled up with adaptation-field stuffing.
    if (remaining < kPayloadSize - adaptation)
      adaptation = kPayloadSize - static_cast<unsigned>(remaining);
    unsigned char *payload = writer.Begin(pid, first, continuity, true, adaptation, flags, pcrHere, pcr);
    unsigned room = kPayloadSize - adaptation;
    // The whole prefix lands in the first packet: the room there is at least 176 bytes, or exactly
    // what remains, prefix included. Later packets take 0 bytes from it.
    const unsigned fromPrefix = prefixSize - prefixUsed < room ? prefixSize - prefixUsed : room;
    std::memcpy(payload, prefix + prefixUsed, fromPrefix);
    prefixUsed += fromPrefix;
    room -= fromPrefix;
    // The rest of the room is filled from the unit. Stuffing has already cut the room to what
    // remains, so the copy ends exactly at the unit's last byte.
    std::memcpy(payload + fromPrefix, data + dataUsed, room);
    dataUsed += room;
    remaining -= fromPrefix + room;
    first = false;
  }
}
