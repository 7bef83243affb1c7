#pragma once

// Splits elementary streams, as ffmpeg writes them, into the access units a depacketizer would
// hand to the muxer: Annex B H.264 and H.265 by NAL unit types, MPEG video by its start codes,
// ADTS, LOAS and MPEG audio by their frame headers.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mpegtstest
{
enum class ElementaryKind
{
  H264,
  H265,
  MpegVideo,
  Adts,
  Loas,
  MpegAudio,
};

struct AccessUnit
{
  std::vector<uint8_t> bytes;
  bool key = false;
};

// Empty when the stream does not split cleanly (a frame header that does not parse).
std::vector<AccessUnit> SplitAccessUnits(ElementaryKind kind, const std::vector<uint8_t> &stream);
// Samples per audio frame and the sampling rate of the first frame (0 for video kinds).
unsigned AudioFrameSamples(ElementaryKind kind, const std::vector<uint8_t> &stream);
unsigned AudioSampleRate(ElementaryKind kind, const std::vector<uint8_t> &stream);
} // namespace mpegtstest
