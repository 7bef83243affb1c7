#pragma once

// The parts of an MPEG-4 AudioSpecificConfig the AAC depacketizers need: the object type, the
// sampling frequency index and channel configuration of the core coder (what an ADTS header
// carries), the frame length, and where the configuration ends (a LATM StreamMuxConfig goes on
// right after it).

#include "depacketizer/BitReader.h"

#include <string>

class CAudioSpecificConfig
{
public:
  // Reads the configuration at the reader's position. False, with a reason, for one that is
  // broken or that no ADTS header or LATM frame of this system can describe.
  bool Parse(CBitReader &reader, std::wstring &reason);

  // The object type of the core coder: 2 for AAC LC, also under SBR or PS signalled explicitly.
  unsigned GetObjectType() const { return this->objectType; }
  unsigned GetSamplingFrequencyIndex() const { return this->samplingFrequencyIndex; }
  unsigned GetSamplingFrequency() const;
  unsigned GetChannelConfiguration() const { return this->channelConfiguration; }
  // Samples per channel of one access unit: 1024, or 960 when the configuration says so.
  unsigned GetFrameLength() const { return this->frameLength; }

private:
  static unsigned ReadObjectType(CBitReader &reader);
  bool ReadSamplingFrequencyIndex(CBitReader &reader, unsigned &index, std::wstring &reason);
  bool ParseGeneralAudioConfig(CBitReader &reader, std::wstring &reason);

  unsigned objectType = 0;
  unsigned samplingFrequencyIndex = 0;
  unsigned channelConfiguration = 0;
  unsigned frameLength = 1024;
};
