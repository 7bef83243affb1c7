#pragma once

// The elementary-stream kinds the depacketizers deliver. A muxer maps each to its stream type;
// the names are the ones log lines and statistics show.

enum class CodecKind
{
  H264,      // Annex B byte stream, one access unit delimiter per unit
  H265,      // Annex B byte stream, one access unit delimiter per unit
  AacAdts,   // one ADTS frame per unit
  AacLatm,   // one LOAS AudioSyncStream frame per unit, its StreamMuxConfig in every frame
  MpegAudio, // MPEG-1/2 audio frames (layers I to III)
  MpegVideo, // MPEG-1/2 video: one picture with the headers before it per unit
};

// "H264", "H265", "AAC", "AAC-LATM", "MPA", "MPV".
const wchar_t *GetCodecKindName(CodecKind kind);
// True for the two video kinds.
bool IsVideoCodecKind(CodecKind kind);
