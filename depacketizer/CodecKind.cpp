/*
 * Maps each kind to its display name and separates pictures from sound. A value outside the
 * enumeration yields "?", so callers can print the result unchecked.
 */
#include "depacketizer/CodecKind.h"

const wchar_t *GetCodecKindName(CodecKind kind)
{
  switch (kind)
  {
  case CodecKind::H264:
    return L"H264";
  case CodecKind::H265:
    return L"H265";
  case CodecKind::AacAdts:
    return L"AAC";
  case CodecKind::AacLatm:
    return L"AAC-LATM";
  case CodecKind::MpegAudio:
    return L"MPA";
  case CodecKind::MpegVideo:
    return L"MPV";
  }
  return L"?";
}

bool IsVideoCodecKind(CodecKind kind)
{
  return kind == CodecKind::H264 || kind == CodecKind::H265 || kind == CodecKind::MpegVideo;
}
