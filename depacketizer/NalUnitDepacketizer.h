#pragma once

// What H.264 and H.265 share: NAL units gathered into access units (cut at the marker bit or at a
// new timestamp), fragments rebuilt in order, output in Annex B byte-stream form with an access
// unit delimiter first, and the parameter sets (from the media description, replaced by the ones
// the stream carries itself) put before every key picture whose unit carries none of its own.

#include "depacketizer/Depacketizer.h"

#include <vector>

class CNalUnitDepacketizer : public CDepacketizer
{
public:
  using CDepacketizer::CDepacketizer;

protected:
  // What a NAL unit means for the unit it is in.
  enum class NalRole
  {
    Other,
    Delimiter,    // replaced by the depacketizer's own delimiter
    ParameterSet, // of kind GetParameterSetKind
    KeyPicture,   // a slice of a picture a decoder can start at
  };

  static constexpr unsigned kMaximumParameterSetKinds = 3;
  // A unit (or one rebuilt NAL unit) larger than this is not a picture but broken input.
  static constexpr size_t kMaximumUnitSize = 8u * 1024u * 1024u;

  // The format's NAL header size, the role of a NAL unit (at least that many octets), the kind of
  // a parameter set (0 .. GetParameterSetKinds()-1, in the order they must appear) and the octets
  // of the delimiter NAL unit.
  virtual unsigned GetNalHeaderSize() const = 0;
  virtual NalRole GetNalRole(const uint8_t *nal) const = 0;
  virtual unsigned GetParameterSetKind(const uint8_t *nal) const = 0;
  virtual unsigned GetParameterSetKinds() const = 0;
  virtual const std::vector<uint8_t> &GetDelimiter() const = 0;
  // Reads one packet's payload through AddNalUnit and the fragment operations; false refuses it.
  virtual bool ParsePayload(const uint8_t *payload, unsigned size) = 0;

  // The parameter sets of the media description, before any packet.
  void SetInitialParameterSet(const std::vector<uint8_t> &nal);

  bool AddNalUnit(const uint8_t *nal, unsigned size);
  bool StartFragment(const uint8_t *header, const uint8_t *data, unsigned size);
  bool ContinueFragment(const uint8_t *data, unsigned size, bool end);
  // Aggregation packets: NAL units each preceded by a 16-bit size, from `offset` to the end.
  bool AddSizePrefixedNalUnits(const uint8_t *payload, unsigned size, unsigned offset);

  bool ProcessPacket(const CDepacketizerPacket &packet, bool lossBefore) override;
  void FlushPending() override;

private:
  void OpenUnit(unsigned timestamp);
  void CompleteUnit();
  void ResetUnit();
  void RememberParameterSet(const uint8_t *nal, unsigned size);
  bool LacksParameterSets() const;

  // The unit being gathered: its NAL units in Annex B form, what it holds, whether it is damaged.
  bool unitOpen = false;
  unsigned unitTimestamp = 0;
  bool unitDamaged = false;
  bool unitKey = false;
  unsigned unitParameterSets = 0; // one bit per kind found in the unit
  std::vector<uint8_t> unitBody;
  // The NAL unit being rebuilt from fragments.
  bool inFragment = false;
  std::vector<uint8_t> fragment;
  // The latest parameter sets of each kind: from the media description, then from the stream.
  std::vector<std::vector<uint8_t>> parameterSets[kMaximumParameterSetKinds];
};
