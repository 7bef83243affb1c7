/*
 * Runs a new muxer over a whole scenario: the streams are added before the first unit, then the
 * units go in the given order into one growing buffer, which is copied out. Failures are not
 * fatal, so later units still run.
 */
#include "MuxHarness.h"

#include "common/LinearBuffer.h"

#include <gtest/gtest.h>

#include <climits>

namespace mpegtstest
{
std::vector<uint8_t> Mux(const std::vector<unsigned> &streamTypes, const std::vector<MuxUnit> &units)
{
  CTransportStreamMuxer muxer;
  for (unsigned type : streamTypes)
    EXPECT_NE(UINT_MAX, muxer.AddStream(type)) << "stream type " << type;
  CLinearBuffer output;
  for (size_t index = 0; index < units.size(); index++)
  {
    const MuxUnit &unit = units[index];
    EXPECT_TRUE(muxer.WriteUnit(&output, unit.stream, unit.data.data(), static_cast<unsigned>(unit.data.size()),
                                unit.pts, unit.dts, unit.key))
        << "unit " << index;
  }
  return std::vector<uint8_t>(output.GetReadPosition(), output.GetReadPosition() + output.OccupiedSize());
}
} // namespace mpegtstest
