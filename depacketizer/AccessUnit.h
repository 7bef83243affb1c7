#pragma once

// One access unit in elementary-stream form: a picture or an audio frame (or the few audio frames
// of one packet) with the RTP timestamp of its first sample, in the track's clock, and whether a
// decoder can start at it.

#include <cstddef>
#include <cstdint>
#include <vector>

class CAccessUnit
{
public:
  CAccessUnit(std::vector<uint8_t> &&data, unsigned timestamp, bool key)
      : data(std::move(data)), timestamp(timestamp), key(key)
  {
  }
  CAccessUnit(const CAccessUnit &) = delete;
  CAccessUnit &operator=(const CAccessUnit &) = delete;

  const uint8_t *GetData() const { return this->data.data(); }
  unsigned GetSize() const { return static_cast<unsigned>(this->data.size()); }
  // The 32-bit RTP timestamp; unwrapping and scaling to another clock is the caller's task.
  unsigned GetTimestamp() const { return this->timestamp; }
  // An IDR or IRAP picture, an intra-coded MPEG picture; every audio unit.
  bool IsKey() const { return this->key; }
  const std::vector<uint8_t> &GetBytes() const { return this->data; }

private:
  std::vector<uint8_t> data;
  unsigned timestamp;
  bool key;
};
