#pragma once

// What a Transport header says, held the same way on the request side (which writes it) and the
// response side (which reads it): the protocol texts, the parameters and one flag word that marks
// which parts are present.

constexpr unsigned RTSP_TRANSPORT_FLAG_UNICAST = 0x0001;
constexpr unsigned RTSP_TRANSPORT_FLAG_MULTICAST = 0x0002;
constexpr unsigned RTSP_TRANSPORT_FLAG_INTERLEAVED = 0x0004;
constexpr unsigned RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP = 0x0008;
constexpr unsigned RTSP_TRANSPORT_FLAG_PROFILE_AVP = 0x0010;
constexpr unsigned RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP = 0x0020;
constexpr unsigned RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_UDP = 0x0040;
constexpr unsigned RTSP_TRANSPORT_FLAG_APPEND = 0x0080;
constexpr unsigned RTSP_TRANSPORT_FLAG_TIME_TO_LIVE = 0x0100;
constexpr unsigned RTSP_TRANSPORT_FLAG_LAYERS = 0x0200;
constexpr unsigned RTSP_TRANSPORT_FLAG_PORT = 0x0400;
constexpr unsigned RTSP_TRANSPORT_FLAG_CLIENT_PORT = 0x0800;
constexpr unsigned RTSP_TRANSPORT_FLAG_SERVER_PORT = 0x1000;
constexpr unsigned RTSP_TRANSPORT_FLAG_SYNCHRONIZATION_SOURCE_IDENTIFIER = 0x2000;
constexpr unsigned RTSP_TRANSPORT_FLAG_MODE = 0x4000;

class CRtspTransportFields
{
public:
  CRtspTransportFields() = default;
  ~CRtspTransportFields();
  CRtspTransportFields(const CRtspTransportFields &) = delete;
  CRtspTransportFields &operator=(const CRtspTransportFields &) = delete;

  // Replaces every field with the other's (texts as fresh copies); false when a present text
  // cannot be copied.
  bool CopyFrom(const CRtspTransportFields &other);
  // Back to the initial state: no texts, every number and the flags 0.
  void Reset();
  bool IsSetFlags(unsigned mask) const { return (this->flags & mask) == mask; }

  unsigned flags = 0;
  wchar_t *transportProtocol = nullptr;
  wchar_t *profile = nullptr;
  wchar_t *lowerTransport = nullptr;
  wchar_t *destination = nullptr;
  unsigned minInterleavedChannel = 0;
  unsigned maxInterleavedChannel = 0;
  unsigned timeToLive = 0;
  unsigned layers = 0;
  unsigned minPort = 0;
  unsigned maxPort = 0;
  unsigned minClientPort = 0;
  unsigned maxClientPort = 0;
  unsigned minServerPort = 0;
  unsigned maxServerPort = 0;
  wchar_t *mode = nullptr;
  unsigned synchronizationSourceIdentifier = 0;
};

// Replaces an owned text with a copy; false only when a present text cannot be copied (the field
// is then none).
bool ReplaceTransportText(wchar_t *&field, const wchar_t *text);
