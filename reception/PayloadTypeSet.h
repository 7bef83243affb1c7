#pragma once

// The RTP payload types a track accepts: the formats its media description lists. An empty
// set (a description that lists none the client can read) accepts every type.

class CMediaDescription;

class CPayloadTypeSet
{
public:
  CPayloadTypeSet();

  void Clear();
  // Types above 127 are no RTP payload types and are ignored.
  void Add(unsigned payloadType);
  // The formats of the media description (all bits set entries ignored); false for none.
  bool AddMediaFormats(const CMediaDescription *description);

  bool IsEmpty() const;
  bool IsAccepted(unsigned payloadType) const;

private:
  unsigned bits[4];
};
