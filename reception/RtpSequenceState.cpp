#include "reception/RtpSequenceState.h"

namespace
{
constexpr unsigned kSequenceModulo = 65536;
constexpr int kCumulativeLostMaximum = 0x7FFFFF;
constexpr int kCumulativeLostMinimum = -0x800000;
} // namespace

CRtpSequenceState::CRtpSequenceState()
{
  this->Reset();
}

void CRtpSequenceState::Reset()
{
  this->started = false;
  this->probation = RTP_SEQUENCE_MINIMUM_SEQUENTIAL;
  this->maximumSequence = 0;
  this->cycles = 0;
  this->badSequence = kSequenceModulo + 1;
  this->baseExtended = 0;
  this->received = 0;
  this->expectedPrior = 0;
  this->receivedPrior = 0;
}

void CRtpSequenceState::Start(unsigned sequenceNumber, uint64_t firstExtended)
{
  this->maximumSequence = sequenceNumber;
  this->badSequence = kSequenceModulo + 1;
  this->baseExtended = firstExtended;
  this->received = 0;
  this->expectedPrior = 0;
  this->receivedPrior = 0;
}

void CRtpSequenceState::Begin(unsigned sequenceNumber, uint64_t *extended)
{
  this->Reset();
  sequenceNumber &= kSequenceModulo - 1;
  this->started = true;
  this->probation = 0;
  this->cycles = kSequenceModulo;
  *extended = this->cycles + sequenceNumber;
  this->Start(sequenceNumber, *extended);
  this->received = 1;
}

// The number placed next to the highest one: within half the number space before or after it.
// Never below 0: the first cycle has nothing before it.
uint64_t CRtpSequenceState::Extend(unsigned sequenceNumber) const
{
  const int step = static_cast<int16_t>(static_cast<uint16_t>(sequenceNumber - this->maximumSequence));
  const uint64_t highest = this->GetHighestExtended();
  if (step < 0 && highest < static_cast<uint64_t>(-step))
    return 0;
  return highest + step;
}

RtpSequenceVerdict CRtpSequenceState::Update(unsigned sequenceNumber, uint64_t *extended)
{
  sequenceNumber &= kSequenceModulo - 1;
  if (this->probation != 0)
  {
    // The second packet confirms the first when it lies close to it: next, a little ahead after
    // a loss, or a little behind (the two came reordered). The reorder buffer sorts out the rest.
    const int step = static_cast<int16_t>(static_cast<uint16_t>(sequenceNumber - this->maximumSequence));
    if (this->started && step != 0 && step > -static_cast<int>(RTP_SEQUENCE_MAXIMUM_MISORDER) &&
        step < static_cast<int>(RTP_SEQUENCE_MAXIMUM_DROPOUT))
    {
      const uint64_t first = this->GetHighestExtended();
      *extended = this->Extend(sequenceNumber);
      if (*extended > first)
      {
        this->cycles = *extended - sequenceNumber;
        this->maximumSequence = sequenceNumber;
      }
      this->probation = 0;
      this->Start(this->maximumSequence, (*extended < first) ? *extended : first);
      this->received = RTP_SEQUENCE_MINIMUM_SEQUENTIAL;
      return RtpSequenceVerdict::Started;
    }
    // A run starts (again) here. Its first cycle is numbered 1, not 0, so that a late packet
    // from before the first one still has an extended number; reports take the cycle off.
    this->started = true;
    this->probation = RTP_SEQUENCE_MINIMUM_SEQUENTIAL - 1;
    this->maximumSequence = sequenceNumber;
    this->cycles = kSequenceModulo;
    *extended = this->GetHighestExtended();
    return RtpSequenceVerdict::Probation;
  }

  const unsigned forward = (sequenceNumber - this->maximumSequence) & (kSequenceModulo - 1);
  if (forward < RTP_SEQUENCE_MAXIMUM_DROPOUT)
  {
    if (sequenceNumber < this->maximumSequence)
      this->cycles += kSequenceModulo;
    this->maximumSequence = sequenceNumber;
    *extended = this->GetHighestExtended();
  }
  else if (forward <= kSequenceModulo - RTP_SEQUENCE_MAXIMUM_MISORDER)
  {
    if (sequenceNumber != this->badSequence)
    {
      // Remember where the sequence would go on if this was a restart.
      this->badSequence = (sequenceNumber + 1) & (kSequenceModulo - 1);
      return RtpSequenceVerdict::Jump;
    }
    // The packet after the jumped one: a new sequence, counted from the jumped packet, in its
    // first cycle again.
    this->cycles = kSequenceModulo;
    *extended = this->cycles + sequenceNumber;
    this->Start(sequenceNumber, *extended - 1);
    this->received = 2;
    return RtpSequenceVerdict::Restart;
  }
  else
  {
    // Late or repeated.
    *extended = this->Extend(sequenceNumber);
  }
  this->received++;
  return RtpSequenceVerdict::Accepted;
}

uint64_t CRtpSequenceState::GetExpected() const
{
  if (!this->IsValid())
    return 0;
  return this->GetHighestExtended() - this->baseExtended + 1;
}

unsigned CRtpSequenceState::GetExtendedHighestSequenceNumber() const
{
  return this->IsValid() ? static_cast<unsigned>(this->GetHighestExtended() - kSequenceModulo) : 0;
}

int CRtpSequenceState::GetCumulativeLost() const
{
  const int64_t lost = static_cast<int64_t>(this->GetExpected()) - static_cast<int64_t>(this->received);
  if (lost > kCumulativeLostMaximum)
    return kCumulativeLostMaximum;
  if (lost < kCumulativeLostMinimum)
    return kCumulativeLostMinimum;
  return static_cast<int>(lost);
}

unsigned CRtpSequenceState::TakeFractionLost()
{
  const uint64_t expected = this->GetExpected();
  const uint64_t expectedInterval = expected - this->expectedPrior;
  const uint64_t receivedInterval = this->received - this->receivedPrior;
  this->expectedPrior = expected;
  this->receivedPrior = this->received;
  if (expectedInterval == 0 || receivedInterval >= expectedInterval)
    return 0;
  return static_cast<unsigned>(((expectedInterval - receivedInterval) << 8) / expectedInterval);
}
