#pragma once

// Helpers of the depacketizer tests: packets written as hex text, a run of packets through a
// depacketizer with its units collected, the RTP captures of tests/fixtures/depacketizer/ and
// their media sections.

#include "depacketizer/DepacketizerFactory.h"
#include "rtp/RtpPacket.h"
#include "sdp/SessionDescription.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace depacketizertest
{
const std::string kCaptureFolder = std::string(VELMORA_SOURCE_DIR) + "/tests/fixtures/depacketizer/";

// "00 00 01 09f0" → octets; spaces are ignored.
inline std::vector<uint8_t> Hex(const std::string &text)
{
  std::vector<uint8_t> bytes;
  std::string digits;
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

inline std::string ToHex(const std::vector<uint8_t> &bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes)
  {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// One packet of a case: its sequence number is the previous one's plus `step` (1 unless packets
// are missing), and `loss` reports a loss before it as the caller's reorder stage would.
struct Packet
{
  unsigned timestamp;
  bool marker;
  std::string payload;
  unsigned step = 1;
  bool loss = false;
};

struct Unit
{
  std::string data; // hex
  unsigned timestamp;
  bool key;
  bool operator==(const Unit &other) const
  {
    return data == other.data && timestamp == other.timestamp && key == other.key;
  }
};

inline void PrintTo(const Unit &unit, std::ostream *out)
{
  *out << "{" << unit.data << " @" << unit.timestamp << (unit.key ? " key" : "") << "}";
}

struct Result
{
  std::vector<Unit> units;
  unsigned refused = 0;
  uint64_t dropped = 0;
};

inline std::vector<Unit> TakeUnits(CDepacketizer &depacketizer)
{
  std::vector<Unit> units;
  while (CAccessUnit *unit = depacketizer.TakeAccessUnit())
  {
    const std::unique_ptr<CAccessUnit> owned(unit);
    units.push_back({ToHex(unit->GetBytes()), unit->GetTimestamp(), unit->IsKey()});
  }
  return units;
}

inline Result Run(CDepacketizer &depacketizer, const std::vector<Packet> &packets, bool flush = true)
{
  Result result;
  unsigned sequenceNumber = 0xFFFE; // the run crosses the wrap of the 16-bit number
  bool first = true;
  for (const Packet &packet : packets)
  {
    sequenceNumber = first ? sequenceNumber : (sequenceNumber + packet.step) & 0xFFFF;
    first = false;
    if (packet.loss)
      depacketizer.ReportLoss();
    const std::vector<uint8_t> payload = Hex(packet.payload);
    CDepacketizerPacket fields;
    fields.sequenceNumber = sequenceNumber;
    fields.timestamp = packet.timestamp;
    fields.marker = packet.marker;
    fields.payload = payload.data();
    fields.payloadSize = static_cast<unsigned>(payload.size());
    if (!depacketizer.PushPacket(fields))
      result.refused++;
    for (Unit &unit : TakeUnits(depacketizer))
      result.units.push_back(unit);
  }
  if (flush)
    depacketizer.Flush();
  for (Unit &unit : TakeUnits(depacketizer))
    result.units.push_back(unit);
  result.dropped = depacketizer.GetDroppedUnits();
  return result;
}

// A depacketizer from media-section text ("m=...\r\na=rtpmap:...\r\n"), through the session
// description parser as the session reads a DESCRIBE answer; null with the reason otherwise.
inline std::unique_ptr<CDepacketizer> FromMediaSection(const std::string &media, std::wstring &reason)
{
  const std::string text = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=test\r\nt=0 0\r\n" + media;
  const std::wstring wide(text.begin(), text.end());
  CSessionDescription description;
  if (!description.Parse(wide.c_str(), static_cast<unsigned>(wide.size())) ||
      description.GetMediaDescriptions()->Count() != 1)
  {
    reason = L"(the media section does not parse)";
    return nullptr;
  }
  const CMediaDescription *section = description.GetMediaDescriptions()->ItemAt(0);
  const unsigned payloadType = section->GetMediaFormats()->ItemAt(0)->GetPayloadType();
  return std::unique_ptr<CDepacketizer>(CDepacketizerFactory::CreateDepacketizer(section, payloadType, reason));
}

// The RTP packets of a capture NAME.rtp, parsed by the packet class the session uses.
inline std::vector<std::unique_ptr<CRtpPacket>> ReadCapture(const std::string &name)
{
  const std::vector<uint8_t> bytes = testsupport::ReadFileBytes(kCaptureFolder + name + ".rtp");
  std::vector<std::unique_ptr<CRtpPacket>> packets;
  for (size_t offset = 0; offset + 2 <= bytes.size();)
  {
    const unsigned size = (static_cast<unsigned>(bytes[offset]) << 8) | bytes[offset + 1];
    offset += 2;
    if (size > bytes.size() - offset)
      break;
    auto packet = std::make_unique<CRtpPacket>();
    if (packet->Parse(bytes.data() + offset, size))
      packets.push_back(std::move(packet));
    offset += size;
  }
  return packets;
}

inline std::string ReadMediaSection(const std::string &name)
{
  return testsupport::ReadFileText(kCaptureFolder + name + ".sdp");
}
} // namespace depacketizertest
