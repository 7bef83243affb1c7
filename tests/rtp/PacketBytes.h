#pragma once

// Builders for the octets of RTP and RTCP packets and interleaved frames, so that each test
// case states only the fields it is about.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace rtptest
{
using Bytes = std::vector<unsigned char>;

inline void Put16(Bytes &out, unsigned value)
{
  out.push_back(static_cast<unsigned char>(value >> 8));
  out.push_back(static_cast<unsigned char>(value));
}

inline void Put32(Bytes &out, unsigned value)
{
  Put16(out, value >> 16);
  Put16(out, value & 0xFFFF);
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes &part : parts)
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline Bytes Text(const std::string &text)
{
  return Bytes(text.begin(), text.end());
}

inline Bytes Prefix(const Bytes &bytes, size_t count)
{
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(count));
}

inline Bytes Filled(unsigned count, unsigned char value)
{
  return Bytes(count, value);
}

struct RtpFields
{
  unsigned version = 2;
  bool padding = false;
  bool extension = false;
  bool marker = false;
  unsigned payloadType = 33;
  unsigned sequenceNumber = 0x1234;
  unsigned timestamp = 0x89ABCDEF;
  unsigned ssrc = 0x01020304;
  std::vector<unsigned> csrc = {};
  // The CSRC count written; by default the length of csrc.
  int csrcCount = -1;
};

// The fixed header and CSRC list; rest (extension, payload, padding) follows as given.
inline Bytes Rtp(const RtpFields &fields, const Bytes &rest = {})
{
  const unsigned count = fields.csrcCount < 0 ? static_cast<unsigned>(fields.csrc.size()) : static_cast<unsigned>(fields.csrcCount);
  Bytes out;
  out.push_back(static_cast<unsigned char>((fields.version << 6) | (fields.padding ? 0x20 : 0) |
                                           (fields.extension ? 0x10 : 0) | (count & 0x0F)));
  out.push_back(static_cast<unsigned char>((fields.marker ? 0x80 : 0) | (fields.payloadType & 0x7F)));
  Put16(out, fields.sequenceNumber);
  Put32(out, fields.timestamp);
  Put32(out, fields.ssrc);
  for (unsigned value : fields.csrc)
    Put32(out, value);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

// An RTCP packet: common header then the body (payload and padding as given). The length field
// is computed from the body unless lengthWords is given.
inline Bytes Rtcp(unsigned count, unsigned packetType, const Bytes &body, bool padding = false, int lengthWords = -1,
                  unsigned version = 2)
{
  Bytes out;
  out.push_back(static_cast<unsigned char>((version << 6) | (padding ? 0x20 : 0) | (count & 0x1F)));
  out.push_back(static_cast<unsigned char>(packetType));
  const unsigned words = lengthWords < 0 ? static_cast<unsigned>((body.size() + 3) / 4) : static_cast<unsigned>(lengthWords);
  Put16(out, words);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A 24-octet report block with distinct values in every field.
inline Bytes ReportBlock(unsigned ssrc)
{
  Bytes out;
  Put32(out, ssrc);
  out.push_back(0x40);                 // fraction lost
  out.insert(out.end(), {0xFF, 0xFF, 0xFE}); // cumulative lost, 24 bits
  Put32(out, 0x00011234);               // extended highest sequence number
  Put32(out, 0x00000055);               // jitter
  Put32(out, 0xAABBCCDD);               // last SR
  Put32(out, 0x00010000);               // delay since last SR
  return out;
}

// The 24-octet sender information of a sender report.
inline Bytes SenderInfo(unsigned ssrc)
{
  Bytes out;
  Put32(out, ssrc);
  Put32(out, 0xEED45E99); // NTP, high half
  Put32(out, 0xFCD3F184); // NTP, low half
  Put32(out, 0xBC3A28E6); // RTP timestamp
  Put32(out, 0x0000021E); // packets
  Put32(out, 0x000AE238); // octets
  return out;
}

// An SDES item: type, length, value.
inline Bytes Item(unsigned type, const Bytes &value)
{
  Bytes out{static_cast<unsigned char>(type), static_cast<unsigned char>(value.size())};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

inline Bytes Chunk(unsigned ssrc, std::initializer_list<Bytes> items)
{
  Bytes out;
  Put32(out, ssrc);
  for (const Bytes &item : items)
    out.insert(out.end(), item.begin(), item.end());
  return out;
}

// Pads with zero octets to a 32-bit boundary.
inline Bytes Aligned(Bytes bytes)
{
  while (bytes.size() % 4 != 0)
    bytes.push_back(0);
  return bytes;
}

inline Bytes Frame(unsigned channel, const Bytes &body)
{
  Bytes out{'$', static_cast<unsigned char>(channel)};
  Put16(out, static_cast<unsigned>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The frames of a capture file, in order (each with its 4-octet header).
inline std::vector<Bytes> SplitFrames(const Bytes &capture)
{
  std::vector<Bytes> frames;
  size_t position = 0;
  while (position + 4 <= capture.size())
  {
    const size_t size = 4 + ((static_cast<size_t>(capture[position + 2]) << 8) | capture[position + 3]);
    if (position + size > capture.size())
      break;
    frames.emplace_back(capture.begin() + static_cast<long>(position), capture.begin() + static_cast<long>(position + size));
    position += size;
  }
  return frames;
}
} // namespace rtptest
