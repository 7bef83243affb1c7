#pragma once

// One entry of an m= line's format list, completed from the section's matching rtpmap attribute.
// Absent numbers hold UINT_MAX.

#include "platform/Types.h"

#include <climits>

class CMediaFormat
{
public:
  static constexpr unsigned kNone = UINT_MAX;

  CMediaFormat() = default;
  explicit CMediaFormat(unsigned payloadType) : payloadType(payloadType) {}
  ~CMediaFormat();
  CMediaFormat(const CMediaFormat &) = delete;
  CMediaFormat &operator=(const CMediaFormat &) = delete;

  unsigned GetPayloadType() const { return this->payloadType; }
  const wchar_t *GetName() const { return this->name; }
  const wchar_t *GetType() const { return this->type; }
  unsigned GetChannels() const { return this->channels; }
  unsigned GetClockRate() const { return this->clockRate; }

  // Replace the string by a copy (or null); false only when copying a non-null string failed.
  bool SetName(const wchar_t *value);
  bool SetType(const wchar_t *value);
  void SetChannels(unsigned value) { this->channels = value; }
  void SetClockRate(unsigned value) { this->clockRate = value; }

private:
  unsigned payloadType = kNone;
  wchar_t *name = nullptr;
  wchar_t *type = nullptr;
  unsigned channels = kNone;
  unsigned clockRate = kNone;
};
