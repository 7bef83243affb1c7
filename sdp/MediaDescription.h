#pragma once

// An m= line with everything of its media section: the section's attributes, its media formats
// (from the format list, completed from the rtpmap attributes) and its connection data.

#include "sdp/AttributeCollection.h"
#include "sdp/ConnectionData.h"
#include "sdp/MediaFormatCollection.h"
#include "sdp/SessionTag.h"

class CMediaDescription : public CSessionTag
{
public:
  CMediaDescription();
  ~CMediaDescription() override;

  // Reads the m= line at text and every following line up to the next m= line or the end;
  // length runs to the end of the whole description.
  unsigned Parse(const wchar_t *text, unsigned length) override;
  void Clear() override;

  virtual const wchar_t *GetMediaType() const;
  virtual unsigned GetPort() const;
  virtual unsigned GetNumberOfPorts() const;
  virtual const wchar_t *GetTransportProtocol() const;
  virtual CAttributeCollection *GetAttributes() const;
  virtual CMediaFormatCollection *GetMediaFormats() const;
  virtual CConnectionData *GetConnectionData() const;
  virtual bool IsAudio() const;
  virtual bool IsVideo() const;
  virtual bool IsApplication() const;
  virtual bool IsData() const;
  virtual bool IsControl() const;

  static constexpr unsigned kFlagAudio = 0x00000001;
  static constexpr unsigned kFlagVideo = 0x00000002;
  static constexpr unsigned kFlagApplication = 0x00000004;
  static constexpr unsigned kFlagData = 0x00000008;
  static constexpr unsigned kFlagControl = 0x00000010;

  // Media types are short tokens ('audio', 'video', ...); a longer one refuses the m= line. Every
  // media format copies the media type, so an unbounded type would make the copies grow with the
  // product of type length and format count.
  static constexpr unsigned kMaximumMediaTypeLength = 32;

protected:
  bool ParseFields(unsigned &position);
  bool ParseFormatList(unsigned position);
  unsigned ParseSectionLines(const wchar_t *text, unsigned length, unsigned position);
  void SetMediaTypeFlags();
  bool CompleteMediaFormats();

  unsigned flags = 0;
  wchar_t *mediaType = nullptr;
  unsigned port = 0;
  unsigned numberOfPorts = 1;
  wchar_t *transportProtocol = nullptr;
  CAttributeCollection *attributes = nullptr;
  CMediaFormatCollection *mediaFormats = nullptr;
  CConnectionData *connectionData = nullptr;
};
