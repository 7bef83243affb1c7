/*
 * Keeps a running estimate from one stored transit value: each Update compares the packet's
 * transit with the previous one and folds the deviation into a sum scaled by 16, which the getters
 * scale back. The first packet only sets the reference. A new clock rate discards the estimate,
 * because its units change.
 */
#include "reception/InterarrivalJitter.h"

CInterarrivalJitter::CInterarrivalJitter() : clockRate(0), hasTransit(false), transit(0), scaledJitter(0)
{
}

void CInterarrivalJitter::SetClockRate(unsigned rate)
{
  this->clockRate = rate;
  this->Reset();
}

void CInterarrivalJitter::Reset()
{
  this->hasTransit = false;
  this->transit = 0;
  this->scaledJitter = 0;
}

void CInterarrivalJitter::Update(unsigned rtpTimestamp, DWORD now)
{
  if (this->clockRate == 0)
    return;
  // The arrival in timestamp units; only differences count, so both may wrap.
  const unsigned arrival = static_cast<unsigned>(static_cast<uint64_t>(now) * this->clockRate / 1000);
  const unsigned currentTransit = arrival - rtpTimestamp;
  if (!this->hasTransit)
  {
    this->hasTransit = true;
    this->transit = currentTransit;
    return;
  }
  // The signed view of the wrapped subtraction gives the short way round: from 0xFFFFFFF0 to 0x10
  // is 32.
  int difference = static_cast<int>(currentTransit - this->transit);
  this->transit = currentTransit;
  const unsigned deviation = (difference < 0) ? static_cast<unsigned>(-static_cast<int64_t>(difference)) : static_cast<unsigned>(difference);
  // J += (|D| - J) / 16, kept scaled by 16 so that the division keeps its fraction.
  this->scaledJitter += deviation - ((this->scaledJitter + 8) >> 4);
}

unsigned CInterarrivalJitter::GetJitterMicroseconds() const
{
  if (this->clockRate == 0)
    return 0;
  return static_cast<unsigned>(static_cast<uint64_t>(this->GetJitter()) * 1000000 / this->clockRate);
}
