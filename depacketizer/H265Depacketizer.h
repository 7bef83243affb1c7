#pragma once

// H.265 over RTP without decoding-order numbers: single NAL unit packets, aggregation packets and
// fragmentation units. PACI packets are refused.

#include "depacketizer/NalUnitDepacketizer.h"

class CH265Depacketizer : public CNalUnitDepacketizer
{
public:
  // `parameterSets`: the NAL units of sprop-vps, sprop-sps and sprop-pps.
  CH265Depacketizer(unsigned clockRate, const std::vector<std::vector<uint8_t>> &parameterSets);

  CodecKind GetCodecKind() const override { return CodecKind::H265; }

protected:
  unsigned GetNalHeaderSize() const override { return 2; }
  NalRole GetNalRole(const uint8_t *nal) const override;
  unsigned GetParameterSetKind(const uint8_t *nal) const override;
  unsigned GetParameterSetKinds() const override { return 3; }
  const std::vector<uint8_t> &GetDelimiter() const override;
  bool ParsePayload(const uint8_t *payload, unsigned size) override;

private:
  bool ParseFragment(const uint8_t *payload, unsigned size);
};
