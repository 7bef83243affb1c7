/*
 * Turns RTP packets with AAC access units into ADTS frames. ProcessPacket reads the unit headers,
 * or makes them up from a constant size, then emits the packet's units or passes a lone partial
 * unit to TakeFragment, which gathers it over packets of one timestamp. The fragment fields are
 * the state kept between packets, and DropFragment resets them and counts the unit as dropped.
 * Both paths end in EmitFrame, which puts the ADTS header before the data.
 */
#include "depacketizer/AacGenericDepacketizer.h"

#include "depacketizer/BitReader.h"

CAacGenericDepacketizer::CAacGenericDepacketizer(unsigned clockRate, const CAudioSpecificConfig &config, const CAacHeaderLayout &layout)
    : CDepacketizer(clockRate), config(config), layout(layout)
{
}

bool CAacGenericDepacketizer::BuildAdtsHeader(const CAudioSpecificConfig &config, unsigned payloadSize, uint8_t header[7])
{
  const unsigned frameSize = payloadSize + kAdtsHeaderSize;
  // The length field has 13 bits and counts the header too, so the largest payload is 8191 - 7 =
  // 8184 bytes.
  if (payloadSize == 0 || frameSize > kMaximumAdtsFrameSize)
    return false;
  // ADTS stores the object type less one: AAC LC, type 2, is written as 1.
  const unsigned profile = config.GetObjectType() - 1;
  const unsigned frequency = config.GetSamplingFrequencyIndex();
  const unsigned channels = config.GetChannelConfiguration();
  // Sync word, MPEG-4, layer 0, no CRC; profile, frequency, channels; frame length; buffer
  // fullness 0x7FF (variable rate); one raw data block.
  header[0] = 0xFF;
  header[1] = 0xF1;
  // With profile 1, frequency index 4, two channels and a 200 byte payload, the frame size is 207
  // and bytes 2 to 5 become 0x50, 0x80, 0x19, 0xFF. The channel count and the frame size are both
  // split across byte borders.
  header[2] = static_cast<uint8_t>((profile << 6) | (frequency << 2) | ((channels >> 2) & 1));
  header[3] = static_cast<uint8_t>(((channels & 3) << 6) | ((frameSize >> 11) & 3));
  header[4] = static_cast<uint8_t>((frameSize >> 3) & 0xFF);
  header[5] = static_cast<uint8_t>(((frameSize & 7) << 5) | 0x1F);
  header[6] = 0xFC;
  return true;
}

void CAacGenericDepacketizer::EmitFrame(const uint8_t *data, unsigned size, unsigned timestamp)
{
  uint8_t header[kAdtsHeaderSize];
  if (!BuildAdtsHeader(this->config, size, header))
  {
    CountDroppedUnit();
    return;
  }
  std::vector<uint8_t> frame(header, header + kAdtsHeaderSize);
  frame.insert(frame.end(), data, data + size);
  EmitUnit(std::move(frame), timestamp, true);
}

void CAacGenericDepacketizer::DropFragment()
{
  // With no unit open nothing is counted, so callers may use this as a plain reset.
  if (this->inFragment)
    CountDroppedUnit();
  this->inFragment = false;
  this->fragmentDamaged = false;
  this->fragment.clear();
}

void CAacGenericDepacketizer::FlushPending()
{
  DropFragment();
}

bool CAacGenericDepacketizer::ParseHeaders(const uint8_t *payload, unsigned size, std::vector<AccessUnitHeader> &headers,
                                           unsigned &dataOffset) const
{
  if (size < 2)
    return false;
  // The section length is given in bits and rounded up to whole bytes: 20 bits take 3 bytes. The
  // size test above keeps size - 2 from wrapping.
  const unsigned headersLength = (static_cast<unsigned>(payload[0]) << 8) | payload[1];
  const unsigned headerBytes = (headersLength + 7) / 8;
  if (headersLength == 0 || headerBytes > size - 2)
    return false;
  CBitReader reader(payload + 2, headerBytes);
  unsigned index = 0;
  while (reader.GetPosition() < headersLength)
  {
    AccessUnitHeader header;
    header.size = (this->layout.sizeLength > 0) ? reader.Read(this->layout.sizeLength) : this->layout.constantSize;
    // The first header carries the index itself, later ones the distance less one, so a delta of 0
    // after index 4 means 5.
    if (headers.empty())
      index = reader.Read(this->layout.indexLength);
    else
      index += 1 + reader.Read(this->layout.indexDeltaLength);
    header.index = index;
    // The time stamps and flags are read past: the packet's timestamp and the index place each
    // unit, and every AAC unit is a point a decoder can start at.
    if (this->layout.ctsDeltaLength > 0 && !headers.empty() && reader.Read(1) != 0)
      reader.Skip(this->layout.ctsDeltaLength);
    if (this->layout.dtsDeltaLength > 0 && reader.Read(1) != 0)
      reader.Skip(this->layout.dtsDeltaLength);
    reader.Skip(this->layout.randomAccessIndication > 0 ? 1 : 0);
    reader.Skip(this->layout.streamStateIndication);
    // A header that crosses the declared section length makes the whole packet invalid, as does a
    // unit of size zero.
    if (reader.GetPosition() > headersLength || header.size == 0)
      return false;
    headers.push_back(header);
  }
  dataOffset = 2 + headerBytes;
  return SkipAuxiliarySection(payload, size, dataOffset);
}

bool CAacGenericDepacketizer::SkipAuxiliarySection(const uint8_t *payload, unsigned size, unsigned &dataOffset) const
{
  if (this->layout.auxiliaryDataSizeLength == 0)
    return true;
  CBitReader reader(payload + dataOffset, size - dataOffset);
  const uint64_t auxiliaryBits = reader.Read(this->layout.auxiliaryDataSizeLength);
  // The size field counts as part of the section: a width of 8 and a value of 12 give (8 + 12 + 7)
  // / 8 = 3 bytes. The 64-bit sum cannot wrap for a large value.
  const uint64_t sectionBytes = (this->layout.auxiliaryDataSizeLength + auxiliaryBits + 7) / 8;
  if (reader.IsOverrun() || sectionBytes > size - dataOffset)
    return false;
  dataOffset += static_cast<unsigned>(sectionBytes);
  return true;
}

bool CAacGenericDepacketizer::ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore)
{
  // A new timestamp means the open unit's end never came.
  if (this->inFragment && packet.timestamp != this->fragmentTimestamp)
    DropFragment();
  // Lost packets inside a fragmented unit: the rest of it is skipped, and the unit counted once.
  if (lossBefore && this->inFragment)
    this->fragmentDamaged = true;
  std::vector<AccessUnitHeader> headers;
  unsigned offset = 0;
  if (this->layout.HasHeaderSection())
  {
    if (!ParseHeaders(packet.payload, packet.payloadSize, headers, offset))
    {
      DropFragment();
      return false;
    }
  }
  else
  {
    // A zero size would keep the loop below from advancing. With size 40 and a 100 byte payload
    // the loop makes three headers, and the total of 120 is refused further down.
    if (this->layout.constantSize == 0)
      return false;
    for (unsigned at = 0; at < packet.payloadSize; at += this->layout.constantSize)
      headers.push_back({this->layout.constantSize, static_cast<unsigned>(headers.size())});
  }
  const unsigned available = packet.payloadSize - offset;
  // A fragment's header gives the size of the whole unit, so 3000 with 1400 bytes available marks
  // a fragment. While a unit is open, a lone header goes this way even if its unit would fit, and
  // TakeFragment checks it against the open one.
  if (headers.size() == 1 && (headers[0].size > available || this->inFragment))
    return TakeFragment(packet, headers[0], packet.payload + offset, available, lossBefore);
  DropFragment();
  uint64_t total = 0;
  for (const AccessUnitHeader &header : headers)
    total += header.size;
  // Checked before anything is emitted, so a short packet yields no frames at all. Bytes left
  // after the last unit are ignored.
  if (total > available)
    return false;
  const unsigned firstIndex = headers.empty() ? 0 : headers[0].index;
  const uint8_t *data = packet.payload + offset;
  for (const AccessUnitHeader &header : headers)
  {
    // Indices 0, 1 and 2 with a frame length of 1024 and packet time 5000 give 5000, 6024 and
    // 7048. Unsigned arithmetic wraps just as RTP timestamps do.
    const unsigned timestamp = packet.timestamp + (header.index - firstIndex) * this->config.GetFrameLength();
    EmitFrame(data, header.size, timestamp);
    data += header.size;
  }
  return true;
}

bool CAacGenericDepacketizer::TakeFragment(const CDepacketizerPacket &packet, const AccessUnitHeader &header, const uint8_t *data,
                                           unsigned size, bool lossBefore)
{
  // A unit no ADTS frame can hold is refused before any of it is gathered.
  if (header.size + kAdtsHeaderSize > kMaximumAdtsFrameSize)
  {
    DropFragment();
    return false;
  }
  if (!this->inFragment)
  {
    this->inFragment = true;
    // After a loss the first fragment seen may not be the unit's first: skip to the unit's end.
    this->fragmentDamaged = lossBefore;
    this->fragmentTimestamp = packet.timestamp;
    this->fragmentSize = header.size;
    this->fragment.clear();
  }
  // A fragment that states another size, or would overfill the unit, does not belong to it; both
  // the unit and this packet are given up.
  if (header.size != this->fragmentSize || this->fragment.size() + size > this->fragmentSize)
  {
    DropFragment();
    return false;
  }
  this->fragment.insert(this->fragment.end(), data, data + size);
  const bool complete = this->fragment.size() == this->fragmentSize;
  if (!complete && !packet.marker)
    return true;
  if (complete && !this->fragmentDamaged)
  {
    EmitFrame(this->fragment.data(), this->fragmentSize, this->fragmentTimestamp);
    // Reset by hand, because DropFragment would count the unit just emitted as dropped.
    this->inFragment = false;
    this->fragment.clear();
    return true;
  }
  // Damaged, or ended by the marker bit while short: the unit is dropped whole.
  const bool damaged = this->fragmentDamaged;
  // This call clears fragmentDamaged, hence the copy taken before it.
  DropFragment();
  // A unit left short by a known loss is no fault of this packet; one that is short without a loss
  // makes the packet invalid.
  return complete || damaged;
}
