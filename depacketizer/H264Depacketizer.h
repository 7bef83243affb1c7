#pragma once

// H.264 over RTP in packetization modes 0 and 1: single NAL unit packets, STAP-A aggregation
// packets and FU-A fragments. Packets of the interleaved mode (STAP-B, MTAP, FU-B) are refused.

#include "depacketizer/NalUnitDepacketizer.h"

class CH264Depacketizer : public CNalUnitDepacketizer
{
public:
  // `parameterSets`: the NAL units of sprop-parameter-sets (SPS and PPS; others are ignored).
  CH264Depacketizer(unsigned clockRate, const std::vector<std::vector<uint8_t>> &parameterSets);

  CodecKind GetCodecKind() const override { return CodecKind::H264; }

protected:
  unsigned GetNalHeaderSize() const override { return 1; }
  NalRole GetNalRole(const uint8_t *nal) const override;
  unsigned GetParameterSetKind(const uint8_t *nal) const override;
  unsigned GetParameterSetKinds() const override { return 2; }
  const std::vector<uint8_t> &GetDelimiter() const override;
  bool ParsePayload(const uint8_t *payload, unsigned size) override;

private:
  bool ParseFragment(const uint8_t *payload, unsigned size);
};
