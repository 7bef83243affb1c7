#pragma once

// Picks the depacketizer of a payload format from its encoding name (or static payload type) and
// its fmtp parameters:
//
//   H264            packetization-mode 0 or 1, sprop-parameter-sets
//   H265            sprop-vps, sprop-sps, sprop-pps (no decoding-order numbers)
//   MPEG4-GENERIC   AAC (mode AAC-hbr, AAC-lbr, or generic with streamtype 5) with config,
//                   sizelength/indexlength/indexdeltalength and the other AU header widths
//   MP4A-LATM       cpresent=0 with config
//   MPA (type 14)   MPEG-1/2 audio
//   MPV (type 32)   MPEG-1/2 video
//
// Anything else, or a parameter it cannot carry, is refused with a reason for the log, such as
// "H264 packetization-mode 2 (interleaved) is not supported".

#include "depacketizer/Depacketizer.h"
#include "depacketizer/DepacketizerFormat.h"

#include <string>

class CDepacketizerFactory
{
public:
  // A new depacketizer, owned by the caller, or null with `reason` set.
  static CDepacketizer *CreateDepacketizer(const CDepacketizerFormat &format, std::wstring &reason);
  // The same for the format of a media description with the given payload type.
  static CDepacketizer *CreateDepacketizer(const CMediaDescription *description, unsigned payloadType, std::wstring &reason);

private:
  static CDepacketizer *CreateH264(const CDepacketizerFormat &format, std::wstring &reason);
  static CDepacketizer *CreateH265(const CDepacketizerFormat &format, std::wstring &reason);
  static CDepacketizer *CreateAacGeneric(const CDepacketizerFormat &format, std::wstring &reason);
  static CDepacketizer *CreateAacLatm(const CDepacketizerFormat &format, std::wstring &reason);
};
