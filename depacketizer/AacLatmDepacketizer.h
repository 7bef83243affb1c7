#pragma once

// AAC over RTP as MP4A-LATM with the configuration out of band (cpresent=0): each packet holds
// one or more AudioMuxElements (or one fragment of one, the marker bit on its last packet), each
// a PayloadLengthInfo and PayloadMux per subframe. Each element becomes one LOAS frame
// (AudioSyncStream) that carries the StreamMuxConfig of the media description, so a decoder can
// start at any frame.

#include "depacketizer/AudioSpecificConfig.h"
#include "depacketizer/Depacketizer.h"

// The StreamMuxConfig of the fmtp 'config' parameter, as far as one program with one layer and
// version 0 go.
class CLatmStreamMuxConfig
{
public:
  // False, with a reason, for a configuration this system cannot carry. A configuration that ends
  // right after its AudioSpecificConfig (as some servers send it) takes the defaults for the rest.
  bool Parse(const std::vector<uint8_t> &bytes, std::wstring &reason);

  const CAudioSpecificConfig &GetAudioSpecificConfig() const { return this->audioConfig; }
  unsigned GetSubframes() const { return this->subframes; }
  // Bits of other data after the payloads of each element (0 when there is none).
  unsigned GetOtherDataBits() const { return this->otherDataBits; }
  // The configuration as it goes into every frame.
  const std::vector<uint8_t> &GetBits() const { return this->bits; }
  size_t GetSizeInBits() const { return this->sizeInBits; }

private:
  CAudioSpecificConfig audioConfig;
  unsigned subframes = 1;
  unsigned otherDataBits = 0;
  std::vector<uint8_t> bits;
  size_t sizeInBits = 0;
};

class CAacLatmDepacketizer : public CDepacketizer
{
public:
  CAacLatmDepacketizer(unsigned clockRate, const CLatmStreamMuxConfig &config);

  CodecKind GetCodecKind() const override { return CodecKind::AacLatm; }

  static constexpr unsigned kMaximumLoasFrameSize = 3 + 8191;

protected:
  bool ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore) override;
  void FlushPending() override;

private:
  // The octets of the element starting at `offset`, 0 when the data does not hold a whole one.
  unsigned MeasureElement(const uint8_t *data, unsigned size, unsigned offset) const;
  bool EmitElements(const uint8_t *data, unsigned size, unsigned timestamp);
  void DropPending();

  CLatmStreamMuxConfig config;
  // The element being gathered from fragments; when damaged, skipped until the marker bit.
  bool pending = false;
  bool pendingDamaged = false;
  unsigned pendingTimestamp = 0;
  std::vector<uint8_t> buffer;
};
