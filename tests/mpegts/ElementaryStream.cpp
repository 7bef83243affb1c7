/*
 * Cuts a raw elementary stream into access units and reads frame length, samples and rate from
 * audio headers. For video, a scan finds the start codes, a codec-specific rule classifies each
 * unit, and one shared loop decides where a picture's bytes end. For audio, each frame's header
 * gives the distance to the next, so the walk must begin exactly on a header. The functions keep
 * no state between calls, and each access unit owns a copy of its bytes.
 */
#include "ElementaryStream.h"

namespace mpegtstest
{
namespace
{
// Ordered by the sampling index in the ADTS header, so positions matter: index 3 is 48000.
const unsigned kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

// Offsets into the scanned stream, with end exclusive; header equals end when nothing follows the
// start code.
struct Nal
{
  size_t start; // the start code's first byte
  size_t header; // the byte after the start code
  size_t end;
};

// NAL units (or MPEG video start-code units) of a byte stream; a zero before 00 00 01 belongs to
// the start code.
std::vector<Nal> StartCodeUnits(const std::vector<uint8_t> &stream)
{
  std::vector<Nal> units;
  for (size_t at = 0; at + 3 <= stream.size(); at++)
  {
    if (stream[at] != 0 || stream[at + 1] != 0 || stream[at + 2] != 1)
      continue;
    // In 00 00 00 01 67 the match is at offset 1, but start becomes 0 and header 4, so the extra
    // zero doesn't trail the previous unit.
    const size_t start = at > 0 && stream[at - 1] == 0 ? at - 1 : at;
    if (!units.empty())
      units.back().end = start;
    // The end is provisional: the next start code pulls it back, and the last unit keeps the end
    // of the stream.
    units.push_back(Nal{start, at + 3, stream.size()});
    // Together with the loop's own increment this moves past the three start code bytes.
    at += 2;
  }
  return units;
}

// The codec-independent answers SplitByStartCodes needs about one unit.
struct NalRule
{
  bool vcl;
  bool firstOfPicture; // a slice that starts a picture
  bool startsUnit;     // a non-VCL unit that opens the next access unit
  bool key;
};

NalRule H264Rule(const std::vector<uint8_t> &stream, const Nal &nal)
{
  // The low five bits are the type: 0x65 gives 5, an IDR slice, which marks a key picture.
  const unsigned type = stream[nal.header] & 0x1F;
  NalRule rule{};
  rule.vcl = type >= 1 && type <= 5;
  // first_mb_in_slice is 0 when its Exp-Golomb code is the single bit 1.
  rule.firstOfPicture = rule.vcl && nal.header + 1 < nal.end && (stream[nal.header + 1] & 0x80) != 0;
  rule.startsUnit = type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
  rule.key = type == 5;
  return rule;
}

NalRule H265Rule(const std::vector<uint8_t> &stream, const Nal &nal)
{
  // The type sits above the lowest bit of a two-byte header: 0x26 gives 19, an IDR picture. The
  // first-slice flag is therefore the top bit of the third byte.
  const unsigned type = (stream[nal.header] >> 1) & 0x3F;
  NalRule rule{};
  rule.vcl = type <= 31;
  rule.firstOfPicture = rule.vcl && nal.header + 2 < nal.end && (stream[nal.header + 2] & 0x80) != 0;
  rule.startsUnit = (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) || (type >= 48 && type <= 55);
  rule.key = type >= 16 && type <= 21;
  return rule;
}

NalRule MpegVideoRule(const std::vector<uint8_t> &stream, const Nal &nal)
{
  const unsigned code = stream[nal.header];
  NalRule rule{};
  rule.vcl = code == 0x00; // picture header
  rule.firstOfPicture = rule.vcl;
  rule.startsUnit = code == 0xB3 || code == 0xB8; // sequence header, group of pictures
  // The coding type follows a ten-bit temporal reference, hence bits 3 to 5 of the second byte
  // after the code; 1 is an intra picture.
  rule.key = rule.vcl && nal.header + 2 < nal.end && ((stream[nal.header + 2] >> 3) & 0x07) == 1;
  return rule;
}

std::vector<AccessUnit> SplitByStartCodes(ElementaryKind kind, const std::vector<uint8_t> &stream)
{
  std::vector<AccessUnit> units;
  bool hasPicture = false;
  size_t unitStart = 0;
  bool key = false;
  for (const Nal &nal : StartCodeUnits(stream))
  {
    if (nal.header >= nal.end)
      continue;
    const NalRule rule = kind == ElementaryKind::H264   ? H264Rule(stream, nal)
                         : kind == ElementaryKind::H265 ? H265Rule(stream, nal)
                                                        : MpegVideoRule(stream, nal);
    // Without a picture yet, parameter sets and headers gather in the current unit. Once it has
    // one, the next header or first slice closes it, while further slices of the same picture stay
    // inside.
    if (hasPicture && (rule.startsUnit || rule.firstOfPicture))
    {
      units.push_back(AccessUnit{std::vector<uint8_t>(stream.begin() + static_cast<long>(unitStart),
                                                      stream.begin() + static_cast<long>(nal.start)),
                                 key});
      unitStart = nal.start;
      hasPicture = false;
      key = false;
    }
    hasPicture = hasPicture || rule.vcl;
    key = key || rule.key;
  }
  // Trailing headers with no picture after them yield no unit.
  if (hasPicture)
    units.push_back(AccessUnit{std::vector<uint8_t>(stream.begin() + static_cast<long>(unitStart), stream.end()), key});
  return units;
}

// Length of the audio frame at the offset, 0 when no frame header is there.
size_t AudioFrameLength(ElementaryKind kind, const std::vector<uint8_t> &stream, size_t at)
{
  // Seven bytes cover every header field read below; a shorter remainder counts as no frame.
  if (at + 7 > stream.size())
    return 0;
  const uint8_t *header = stream.data() + at;
  if (kind == ElementaryKind::Adts)
  {
    if (header[0] != 0xFF || (header[1] & 0xF6) != 0xF0)
      return 0;
    // The 13-bit length includes the header: 0x80 0x2E 0x60 in bytes 3 to 5 gives 368 + 3 = 371.
    return ((header[3] & 0x03) << 11) | (header[4] << 3) | (header[5] >> 5);
  }
  if (kind == ElementaryKind::Loas)
  {
    if (header[0] != 0x56 || (header[1] & 0xE0) != 0xE0)
      return 0;
    // This length excludes the three header bytes, so they are added: 0x56 0xE1 0x10 gives 272 + 3
    // = 275.
    return 3 + (((header[1] & 0x1F) << 8) | header[2]);
  }
  // MPEG-1 or MPEG-2 audio, layer II.
  static const unsigned kBitrates1[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
  static const unsigned kBitrates2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const unsigned kRates1[] = {44100, 48000, 32000};
  if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0 || ((header[1] >> 1) & 0x3) != 0x2)
    return 0;
  const bool mpeg1 = (header[1] & 0x08) != 0;
  const unsigned bitrateIndex = header[2] >> 4;
  const unsigned rateIndex = (header[2] >> 2) & 0x3;
  // Index 0 is the free format, whose length can't be computed from the header; 15 and rate index
  // 3 have no table entry.
  if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
    return 0;
  const unsigned rate = mpeg1 ? kRates1[rateIndex] : kRates1[rateIndex] / 2;
  const unsigned bitrate = (mpeg1 ? kBitrates1[bitrateIndex] : kBitrates2[bitrateIndex]) * 1000;
  // 1152 samples are 144 bytes per bit/s over Hz: 128000 at 48000 gives 384. At 44100 the division
  // truncates to 417, and the padding bit adds one.
  return 144 * bitrate / rate + ((header[2] >> 1) & 0x1);
}

std::vector<AccessUnit> SplitAudioFrames(ElementaryKind kind, const std::vector<uint8_t> &stream)
{
  std::vector<AccessUnit> units;
  for (size_t at = 0; at < stream.size();)
  {
    const size_t length = AudioFrameLength(kind, stream, at);
    // One bad header or a cut-off last frame discards the frames already found, so callers never
    // get a partial list. A zero length would also stall the loop.
    if (length == 0 || at + length > stream.size())
      return {};
    units.push_back(AccessUnit{std::vector<uint8_t>(stream.begin() + static_cast<long>(at),
                                                    stream.begin() + static_cast<long>(at + length)),
                               true});
    at += length;
  }
  return units;
}
} // namespace

std::vector<AccessUnit> SplitAccessUnits(ElementaryKind kind, const std::vector<uint8_t> &stream)
{
  if (kind == ElementaryKind::H264 || kind == ElementaryKind::H265 || kind == ElementaryKind::MpegVideo)
    return SplitByStartCodes(kind, stream);
  return SplitAudioFrames(kind, stream);
}

unsigned AudioFrameSamples(ElementaryKind kind, const std::vector<uint8_t> &stream)
{
  if (kind == ElementaryKind::Adts || kind == ElementaryKind::Loas)
    return 1024;
  if (kind == ElementaryKind::MpegAudio)
    return 1152;
  (void)stream;
  return 0;
}

unsigned AudioSampleRate(ElementaryKind kind, const std::vector<uint8_t> &stream)
{
  // Reads the header at offset 0 without checking its sync pattern, so the stream must start on a
  // frame.
  if (stream.size() < 7)
    return 0;
  if (kind == ElementaryKind::Adts)
  {
    const unsigned index = (stream[2] >> 2) & 0x0F;
    return index < 13 ? kAacRates[index] : 0;
  }
  if (kind == ElementaryKind::MpegAudio)
  {
    static const unsigned kRates1[] = {44100, 48000, 32000, 0};
    const unsigned rate = kRates1[(stream[2] >> 2) & 0x3];
    // A clear ID bit means MPEG-2, which halves the rate: 48000 becomes 24000.
    return (stream[1] & 0x08) != 0 ? rate : rate / 2;
  }
  return 0; // LOAS: the rate sits in the configuration; the tests know it
}
} // namespace mpegtstest
