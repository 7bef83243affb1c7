#pragma once

// Which synchronisation source a track takes its packets from. The first source seen (or the
// one the Transport answer named) is the track's; another one takes its place only after the
// track's source said goodbye, or when the track's source has been silent for a while and the
// other one has sent a run of packets in sequence (a source named but never heard counts as
// silent). Packets of any other source are foreign.

#include "platform/Types.h"

// Silence of the track's source after which another source may take over (milliseconds).
constexpr unsigned RTP_SOURCE_SILENCE = 2000;
// Packets in sequence another source must send to take over a silent one.
constexpr unsigned RTP_SOURCE_TAKEOVER_RUN = 4;

enum class SourceVerdict
{
  // A packet of the track's source (also the first packet, which sets the source).
  Accepted,
  // Another source's packet: not the track's.
  Foreign,
  // Another source took over with this packet: it is the track's source from now on.
  Switched,
};

class CRtpSourceCheck
{
public:
  CRtpSourceCheck();

  void Reset();
  // The source the Transport answer named; silent since tick now until it sends.
  void SetExpectedSource(unsigned ssrc, DWORD now);
  void SetTakeover(unsigned silence, unsigned run);

  bool HasSource() const { return this->hasSource; }
  unsigned GetSource() const { return this->source; }

  SourceVerdict Check(unsigned ssrc, unsigned sequenceNumber, DWORD now);
  // A packet of the track's source, as Check counts it (Accepted); false, and nothing changed,
  // for any other source or while there is none.
  bool TakeCurrent(unsigned ssrc, DWORD now)
  {
    if (!this->hasSource || ssrc != this->source)
      return false;
    this->lastHeard = now;
    this->heard = true;
    this->hasCandidate = false;
    return true;
  }
  // A goodbye (BYE) naming that source arrived.
  void Goodbye(unsigned ssrc);

private:
  bool hasSource;
  unsigned source;
  DWORD lastHeard;
  bool heard;
  bool goodbye;
  unsigned silence;
  unsigned takeoverRun;

  bool hasCandidate;
  unsigned candidate;
  unsigned candidateNext;
  unsigned candidateRun;
};
