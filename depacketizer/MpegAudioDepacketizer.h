#pragma once

// MPEG-1/2 audio (layers I to III) over RTP: a 4-octet header (two zero octets, the fragment
// offset) before either whole frames or one fragment of a frame. A unit is the frames of one
// packet, or one frame gathered from its fragments; it is complete when the frame headers account
// for all its octets, or at the next timestamp.

#include "depacketizer/Depacketizer.h"

class CMpegAudioDepacketizer : public CDepacketizer
{
public:
  explicit CMpegAudioDepacketizer(unsigned clockRate) : CDepacketizer(clockRate) {}

  CodecKind GetCodecKind() const override { return CodecKind::MpegAudio; }

  // The octets of the frame whose header is at `data` (at least 4 octets), 0 for no valid header
  // (or the free bit rate, whose frames carry no length).
  static unsigned GetFrameSize(const uint8_t *data);
  // True when `data` is a run of whole frames.
  static bool IsWholeFrames(const uint8_t *data, size_t size);

  static constexpr unsigned kSpecificHeaderSize = 4;

protected:
  bool ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore) override;
  void FlushPending() override;

private:
  void CompletePending();
  void DropPending();

  bool pending = false;
  bool pendingDamaged = false;
  unsigned pendingTimestamp = 0;
  std::vector<uint8_t> buffer;
};
