#pragma once

// 'a=rtpmap:<payload type> <encoding name>/<clock rate>[/<encoding parameters>]', such as
// '96 H264/90000' or '97 MPEG4-GENERIC/44100/2'.

#include "sdp/Attribute.h"

class CRtpMapAttribute : public CAttribute
{
public:
  ~CRtpMapAttribute() override;

  unsigned Parse(const wchar_t *text, unsigned length) override;
  void Clear() override;

  virtual unsigned GetPayloadType() const;
  virtual const wchar_t *GetEncodingName() const;
  virtual unsigned GetClockRate() const;
  // The text after the second '/', null when there is none.
  virtual const wchar_t *GetEncodingParameters() const;

  // Encoding names are short tokens; a longer one is not read as an rtpmap. Every media format of
  // the section copies the name, so an unbounded name would make the copies grow with the product
  // of name length and format count.
  static constexpr unsigned kMaximumEncodingNameLength = 64;

protected:
  unsigned payloadType = 0;
  wchar_t *encodingName = nullptr;
  unsigned clockRate = 0;
  wchar_t *encodingParameters = nullptr;
};
