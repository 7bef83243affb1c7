#pragma once

// AAC over RTP as mpeg4-generic (AAC-hbr, AAC-lbr and the generic mode with AAC): an AU header
// section (AU sizes, indices and the optional time stamps and flags, their widths set by the
// fmtp parameters), an optional auxiliary section, then the access units, several in one packet
// or one fragmented over several packets. Each access unit becomes one ADTS frame built from the
// configuration; its timestamp is the packet's plus its index times the frame length.

#include "depacketizer/AudioSpecificConfig.h"
#include "depacketizer/Depacketizer.h"

// The widths, in bits, of the fields of the AU header section (0: the field is absent).
struct CAacHeaderLayout
{
  unsigned sizeLength = 0;
  unsigned indexLength = 0;
  unsigned indexDeltaLength = 0;
  unsigned ctsDeltaLength = 0;
  unsigned dtsDeltaLength = 0;
  unsigned randomAccessIndication = 0;
  unsigned streamStateIndication = 0;
  unsigned auxiliaryDataSizeLength = 0;
  // The size of every access unit when the headers carry none.
  unsigned constantSize = 0;

  bool HasHeaderSection() const
  {
    return sizeLength + indexLength + indexDeltaLength + ctsDeltaLength + dtsDeltaLength + randomAccessIndication +
               streamStateIndication >
           0;
  }
};

class CAacGenericDepacketizer : public CDepacketizer
{
public:
  CAacGenericDepacketizer(unsigned clockRate, const CAudioSpecificConfig &config, const CAacHeaderLayout &layout);

  CodecKind GetCodecKind() const override { return CodecKind::AacAdts; }

  // The 7-octet ADTS header (no CRC) of a frame of `payloadSize` octets.
  static bool BuildAdtsHeader(const CAudioSpecificConfig &config, unsigned payloadSize, uint8_t header[7]);
  static constexpr unsigned kAdtsHeaderSize = 7;
  static constexpr unsigned kMaximumAdtsFrameSize = 8191;

protected:
  bool ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore) override;
  void FlushPending() override;

private:
  struct AccessUnitHeader
  {
    unsigned size;
    unsigned index;
  };

  bool ParseHeaders(const uint8_t *payload, unsigned size, std::vector<AccessUnitHeader> &headers, unsigned &dataOffset) const;
  bool SkipAuxiliarySection(const uint8_t *payload, unsigned size, unsigned &dataOffset) const;
  bool TakeFragment(const CDepacketizerPacket &packet, const AccessUnitHeader &header, const uint8_t *data, unsigned size, bool lossBefore);
  void EmitFrame(const uint8_t *data, unsigned size, unsigned timestamp);
  void DropFragment();

  CAudioSpecificConfig config;
  CAacHeaderLayout layout;
  // The access unit being rebuilt from fragments (or, when damaged, skipped to its end).
  bool inFragment = false;
  bool fragmentDamaged = false;
  unsigned fragmentTimestamp = 0;
  unsigned fragmentSize = 0;
  std::vector<uint8_t> fragment;
};
