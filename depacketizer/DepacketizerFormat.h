#pragma once

// One payload format of a media description as the depacketizer factory reads it: the media type,
// the payload type, the rtpmap encoding name, clock rate and channels (or those of the static
// payload type), and the fmtp parameters.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CMediaDescription;

class CDepacketizerFormat
{
public:
  CDepacketizerFormat() = default;

  // The format of the media description with the given payload type. False when the description
  // has no such format, or when a dynamic payload type has no rtpmap.
  bool SetFromMediaDescription(const CMediaDescription *description, unsigned payloadType);
  // The same from texts: 'video', 96, 'H264/90000' (rtpmap value after the payload type, empty for
  // a static payload type), 'packetization-mode=1;...' (fmtp value after the payload type).
  bool Set(const std::string &mediaType, unsigned payloadType, const std::string &rtpmap, const std::string &fmtp);

  const std::string &GetMediaType() const { return this->mediaType; }
  unsigned GetPayloadType() const { return this->payloadType; }
  // Upper case, as 'H264' or 'MPEG4-GENERIC'.
  const std::string &GetEncodingName() const { return this->encodingName; }
  unsigned GetClockRate() const { return this->clockRate; }
  // 0 when the rtpmap gives none.
  unsigned GetChannels() const { return this->channels; }
  // 'video H264/90000', for messages.
  std::string GetDescription() const;

  // The fmtp parameter of that name (compared ignoring case), or null.
  const std::string *GetParameter(const char *name) const;
  // The parameter as a decimal number, or `defaultValue` when it is missing; false when it is
  // present but not a number (or above 2^31).
  bool GetNumber(const char *name, unsigned defaultValue, unsigned &value) const;

  // Decoders of the parameter texts: base64 ('Z0LADNk=') and hexadecimal ('1210'). False for a
  // character or length that does not belong.
  static bool DecodeBase64(const std::string &text, std::vector<uint8_t> &bytes);
  static bool DecodeHex(const std::string &text, std::vector<uint8_t> &bytes);

private:
  bool SetStaticPayloadType();
  void ParseParameters(const std::string &fmtp);

  std::string mediaType;
  unsigned payloadType = 0;
  std::string encodingName;
  unsigned clockRate = 0;
  unsigned channels = 0;
  std::vector<std::pair<std::string, std::string>> parameters;
};
