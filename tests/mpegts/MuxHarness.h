#pragma once

// Feeds units into a CTransportStreamMuxer and gives back the bytes, for the muxer tests.

#include "mpegts/TransportStreamMuxer.h"

#include <cstdint>
#include <vector>

namespace mpegtstest
{
struct MuxUnit
{
  unsigned stream = 0;
  std::vector<uint8_t> data;
  int64_t pts = 0;
  int64_t dts = CTransportStreamMuxer::kNoTimestamp;
  bool key = false;
};

// Adds the streams, writes every unit; a refused unit fails the test.
std::vector<uint8_t> Mux(const std::vector<unsigned> &streamTypes, const std::vector<MuxUnit> &units);
} // namespace mpegtstest
