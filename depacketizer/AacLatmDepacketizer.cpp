/*
 * Turns RTP packets with LATM audio into LOAS frames that each carry the stream configuration.
 * CLatmStreamMuxConfig::Parse checks the configuration and keeps its exact bits for that purpose.
 * ProcessPacket gathers payloads of one timestamp until the marker bit, then EmitElements cuts the
 * bytes into elements measured by MeasureElement and wraps each one. The pending fields and the
 * buffer hold the unfinished data between packets, and DropPending resets them and counts the
 * loss.
 */
#include "depacketizer/AacLatmDepacketizer.h"

#include "depacketizer/BitReader.h"

namespace
{
constexpr unsigned kLoasSyncWord = 0x2B7;
constexpr unsigned kMaximumElementSize = 8191;
constexpr unsigned kDefaultBufferFullness = 0xFF;
} // namespace

bool CLatmStreamMuxConfig::Parse(const std::vector<uint8_t> &bytes, std::wstring &reason)
{
  CBitReader reader(bytes.data(), bytes.size());
  if (reader.Read(1) != 0)
  {
    reason = L"LATM version 1 configurations are not supported";
    return false;
  }
  const bool sameTimeFraming = reader.Read(1) != 0;
  // The counts are stored less one, so a field of 0 means one subframe, program or layer.
  this->subframes = reader.Read(6) + 1;
  const unsigned programs = reader.Read(4) + 1;
  const unsigned layers = reader.Read(3) + 1;
  if (!sameTimeFraming || programs != 1 || layers != 1)
  {
    reason = L"LATM configurations with several programs, layers or time framings are not supported";
    return false;
  }
  if (!this->audioConfig.Parse(reader, reason))
    return false;
  // If the fields after this point turn out to be cut off, the configuration is rebuilt from the
  // bits up to here.
  const size_t configEnd = reader.GetPosition();
  const unsigned frameLengthType = reader.Read(3);
  if (frameLengthType != 0)
  {
    reason = L"LATM frame length type " + std::to_wstring(frameLengthType) + L" is not supported";
    return false;
  }
  const unsigned bufferFullness = reader.Read(8);
  if (reader.Read(1) != 0)
  {
    unsigned escape = 1;
    // Each round appends one base 256 digit, and its escape bit tells whether another follows:
    // digits 1 and 4 give 1 * 256 + 4 = 260 bits.
    for (unsigned rounds = 0; escape != 0 && rounds < 3; rounds++)
    {
      escape = reader.Read(1);
      this->otherDataBits = this->otherDataBits * 256 + reader.Read(8);
    }
  }
  if (reader.Read(1) != 0)
    reader.Skip(8); // CRC check sum
  const bool truncated = reader.IsOverrun();
  CBitReader copy(bytes.data(), bytes.size());
  CBitWriter writer;
  if (!truncated)
  {
    // Only the bits that were read are copied, so padding at the end of the last byte does not get
    // between the configuration and the audio data in a frame.
    writer.Copy(copy, reader.GetPosition());
  }
  else
  {
    // Everything up to the audio configuration as given, the rest as no other data, no CRC.
    writer.Copy(copy, configEnd);
    writer.Write(0, 3);
    writer.Write(bufferFullness == 0 ? kDefaultBufferFullness : bufferFullness, 8);
    writer.Write(0, 1);
    writer.Write(0, 1);
    // Must agree with the rewritten bits, or MeasureElement would expect trailing bytes that the
    // configuration declares absent.
    this->otherDataBits = 0;
  }
  this->sizeInBits = writer.GetSizeInBits();
  this->bits = std::move(writer.GetBytes());
  return true;
}

CAacLatmDepacketizer::CAacLatmDepacketizer(unsigned clockRate, const CLatmStreamMuxConfig &config)
    : CDepacketizer(clockRate), config(config)
{
}

// Returns the element's size with its length bytes, or 0 when it runs past the data. A real
// element has at least one length byte for its subframe, so 0 is free to mean failure.
unsigned CAacLatmDepacketizer::MeasureElement(const uint8_t *data, unsigned size, unsigned offset) const
{
  const unsigned start = offset;
  for (unsigned subframe = 0; subframe < this->config.GetSubframes(); subframe++)
  {
    unsigned length = 0;
    uint8_t byte = 0xFF;
    // A length is a sum of bytes that ends at the first one below 255: 255, 255, 10 is 520, and
    // exactly 255 is written as 255, 0. Starting from 0xFF lets the loop read the first byte.
    while (byte == 0xFF)
    {
      if (offset >= size)
        return 0;
      byte = data[offset++];
      length += byte;
    }
    if (length > size - offset)
      return 0;
    offset += length;
  }
  const unsigned otherBytes = (this->config.GetOtherDataBits() + 7) / 8;
  if (otherBytes > size - offset)
    return 0;
  offset += otherBytes;
  return offset - start;
}

bool CAacLatmDepacketizer::EmitElements(const uint8_t *data, unsigned size, unsigned timestamp)
{
  // Measure first: a packet that does not divide into whole elements is refused whole.
  std::vector<unsigned> sizes;
  for (unsigned offset = 0; offset < size;)
  {
    const unsigned element = MeasureElement(data, size, offset);
    // A size of 0 has to stop the loop, as the offset would no longer move.
    if (element == 0 || element > kMaximumElementSize)
      return false;
    sizes.push_back(element);
    offset += element;
  }
  const unsigned frameLength = this->config.GetAudioSpecificConfig().GetFrameLength();
  for (size_t i = 0; i < sizes.size(); i++)
  {
    CBitWriter writer;
    writer.Write(kLoasSyncWord, 11);
    writer.Write(0, 13); // the length, filled in below
    writer.Write(0, 1);  // useSameStreamMux: the configuration follows
    CBitReader configBits(this->config.GetBits().data(), this->config.GetBits().size());
    writer.Copy(configBits, this->config.GetSizeInBits());
    writer.WriteBytes(data, sizes[i]);
    // The fields before the configuration take 11 + 13 + 1 = 25 bits, so the data need not start
    // on a byte border; the frame is padded to whole bytes before its length is taken.
    writer.Align();
    std::vector<uint8_t> frame = std::move(writer.GetBytes());
    // The length leaves out the 3 bytes that hold the sync word and the length itself. It can pass
    // the limit although the element did not, because the configuration has been added.
    const unsigned length = static_cast<unsigned>(frame.size()) - 3;
    if (length > kMaximumElementSize)
    {
      CountDroppedUnit();
    }
    else
    {
      // The sync word reaches into the top three bits of byte 1, which the mask keeps. A length of
      // 300 (0x12C) makes bytes 1 and 2 0xE1 and 0x2C.
      frame[1] = static_cast<uint8_t>((frame[1] & 0xE0) | (length >> 8));
      frame[2] = static_cast<uint8_t>(length & 0xFF);
      EmitUnit(std::move(frame), timestamp + static_cast<unsigned>(i) * frameLength, true);
    }
    data += sizes[i];
  }
  return true;
}

void CAacLatmDepacketizer::DropPending()
{
  if (this->pending)
    CountDroppedUnit();
  this->pending = false;
  this->pendingDamaged = false;
  this->buffer.clear();
}

void CAacLatmDepacketizer::FlushPending()
{
  DropPending();
}

bool CAacLatmDepacketizer::ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore)
{
  if (this->pending && packet.timestamp != this->pendingTimestamp)
    DropPending();
  // Lost packets inside an element: the rest of it is skipped, and the element counted once.
  if (lossBefore && this->pending)
    this->pendingDamaged = true;
  if (!this->pending)
  {
    this->pending = true;
    // After a loss the packet may continue an element whose start is gone.
    this->pendingDamaged = lossBefore;
    this->pendingTimestamp = packet.timestamp;
  }
  // Bounds the memory used when no marker arrives: at most 4 * 8191 = 32764 bytes are gathered.
  if (this->buffer.size() + packet.payloadSize > kMaximumElementSize * 4)
  {
    DropPending();
    return false;
  }
  this->buffer.insert(this->buffer.end(), packet.payload, packet.payload + packet.payloadSize);
  if (!packet.marker)
    return true;
  // A marker with nothing gathered is also counted as a dropped unit, yet the packet is accepted.
  if (this->pendingDamaged || this->buffer.empty())
  {
    DropPending();
    return true;
  }
  std::vector<uint8_t> elements;
  // The bytes move to a local and pending is cleared before emitting, so the buffer is ready for
  // the next packet and a refusal is counted once, by the call at the end.
  elements.swap(this->buffer);
  this->pending = false;
  if (EmitElements(elements.data(), static_cast<unsigned>(elements.size()), this->pendingTimestamp))
    return true;
  CountDroppedUnit();
  return false;
}
