#pragma once

// Checks of the Transport header in both directions. The input is read twice:
// - as the value of a received "Transport:" line, which the response side parses; an accepted
//   value must be consistent, and written again by the request side it must read back the same;
// - as the fields of a request header (texts, numbers, flags), which the request side writes and
//   the response side reads back: the same fields again, or a refusal exactly when the written
//   value has no parameter.

#include "common/StringHelpers.h"
#include "fuzz/FuzzChecks.h"
#include "rtsp/RtspTransportRequestHeader.h"
#include "rtsp/RtspTransportResponseHeader.h"

namespace fuzzchecks
{
namespace rtsptransport
{
// The bits that mark a parameter the request side writes, in the order of the flag word.
constexpr unsigned kParameterFlags[] = {
    RTSP_TRANSPORT_FLAG_UNICAST,      RTSP_TRANSPORT_FLAG_MULTICAST,   RTSP_TRANSPORT_FLAG_INTERLEAVED,
    RTSP_TRANSPORT_FLAG_APPEND,       RTSP_TRANSPORT_FLAG_TIME_TO_LIVE, RTSP_TRANSPORT_FLAG_LAYERS,
    RTSP_TRANSPORT_FLAG_PORT,         RTSP_TRANSPORT_FLAG_CLIENT_PORT, RTSP_TRANSPORT_FLAG_SERVER_PORT,
    RTSP_TRANSPORT_FLAG_SYNCHRONIZATION_SOURCE_IDENTIFIER};
constexpr unsigned kTextFlags = RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP | RTSP_TRANSPORT_FLAG_PROFILE_AVP |
                                RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP | RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_UDP;

// The fields both sides hold, for comparing them.
struct Fields
{
  unsigned flags = 0;
  const wchar_t *protocol = nullptr;
  const wchar_t *profile = nullptr;
  const wchar_t *lowerTransport = nullptr;
  const wchar_t *mode = nullptr;
  unsigned numbers[12] = {};
};

inline unsigned FlagsOf(const CRtspTransportResponseHeader &header)
{
  unsigned flags = 0;
  for (unsigned bit = 1; bit <= RTSP_TRANSPORT_FLAG_MODE; bit <<= 1)
    flags |= header.IsSetFlags(bit) ? bit : 0;
  return flags;
}

template <typename THeader> void ReadNumbers(const THeader &header, Fields &fields)
{
  const unsigned numbers[12] = {header.GetMinInterleavedChannel(), header.GetMaxInterleavedChannel(),
                                header.GetTimeToLive(),             header.GetLayers(),
                                header.GetMinPort(),                header.GetMaxPort(),
                                header.GetMinClientPort(),          header.GetMaxClientPort(),
                                header.GetMinServerPort(),          header.GetMaxServerPort(),
                                header.GetSynchronizationSourceIdentifier(), 0};
  std::memcpy(fields.numbers, numbers, sizeof(numbers));
}

template <typename THeader> Fields ReadFields(const THeader &header, unsigned flags)
{
  Fields fields;
  fields.flags = flags;
  fields.protocol = header.GetTransportProtocol();
  fields.profile = header.GetProfile();
  fields.lowerTransport = header.GetLowerTransport();
  fields.mode = header.GetMode();
  ReadNumbers(header, fields);
  return fields;
}

// The numbers a parameter carries, as indexes into Fields::numbers, for each flag of
// kParameterFlags (-1: none).
constexpr int kNumbersOfFlag[][2] = {{-1, -1}, {-1, -1}, {0, 1}, {-1, -1}, {2, -1},
                                     {3, -1},  {4, 5},   {6, 7}, {8, 9},   {10, -1}};

// The response side read back what the request side wrote: the texts, every flagged parameter
// with its numbers (an unflagged one reads as 0), the text bits from the texts and the mode bit
// from the mode.
inline void ExpectReadBack(CInvariants &invariants, const Fields &written, const Fields &read)
{
  FUZZ_EXPECT(invariants, SameText(read.protocol, written.protocol));
  FUZZ_EXPECT(invariants, SameText(read.profile, written.profile));
  FUZZ_EXPECT(invariants, SameText(read.lowerTransport, written.lowerTransport));
  FUZZ_EXPECT(invariants, SameText(read.mode, written.mode));
  for (size_t i = 0; i < sizeof(kParameterFlags) / sizeof(kParameterFlags[0]); i++)
  {
    const bool flagged = (written.flags & kParameterFlags[i]) != 0;
    FUZZ_EXPECT(invariants, ((read.flags & kParameterFlags[i]) != 0) == flagged);
    for (int index : kNumbersOfFlag[i])
      if (index >= 0)
        FUZZ_EXPECT(invariants, read.numbers[index] == (flagged ? written.numbers[index] : 0));
  }
  FUZZ_EXPECT(invariants, ((read.flags & RTSP_TRANSPORT_FLAG_MODE) != 0) == (written.mode != nullptr));
}

inline bool SameFields(const Fields &a, const Fields &b)
{
  return a.flags == b.flags && SameText(a.protocol, b.protocol) && SameText(a.profile, b.profile) &&
         SameText(a.lowerTransport, b.lowerTransport) && SameText(a.mode, b.mode) &&
         std::memcmp(a.numbers, b.numbers, sizeof(a.numbers)) == 0;
}

// The text bits follow the texts exactly.
inline void ExpectTextFlags(CInvariants &invariants, const Fields &fields)
{
  FUZZ_EXPECT(invariants, ((fields.flags & RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP) != 0) == IsText(fields.protocol, L"RTP"));
  FUZZ_EXPECT(invariants, ((fields.flags & RTSP_TRANSPORT_FLAG_PROFILE_AVP) != 0) == IsText(fields.profile, L"AVP"));
  FUZZ_EXPECT(invariants, ((fields.flags & RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP) != 0) == IsText(fields.lowerTransport, L"TCP"));
  FUZZ_EXPECT(invariants, ((fields.flags & RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_UDP) != 0) == IsText(fields.lowerTransport, L"UDP"));
}

// A request header holding the given fields.
inline bool FillRequest(CRtspTransportRequestHeader &request, const Fields &fields)
{
  if (!request.SetTransportProtocol(fields.protocol) || !request.SetProfile(fields.profile) ||
      !request.SetLowerTransport(fields.lowerTransport) || !request.SetMode(fields.mode))
    return false;
  const unsigned *n = fields.numbers;
  request.SetMinInterleavedChannel(n[0]);
  request.SetMaxInterleavedChannel(n[1]);
  request.SetTimeToLive(n[2]);
  request.SetLayers(n[3]);
  request.SetMinPort(n[4]);
  request.SetMaxPort(n[5]);
  request.SetMinClientPort(n[6]);
  request.SetMaxClientPort(n[7]);
  request.SetMinServerPort(n[8]);
  request.SetMaxServerPort(n[9]);
  request.SetSynchronizationSourceIdentifier(n[10]);
  request.SetFlags(fields.flags);
  return true;
}

// Writes the request's value and reads it back with the response side. A value with at least one
// parameter is accepted and gives the same fields; one without is refused.
inline void CheckRoundTrip(CInvariants &invariants, CRtspTransportRequestHeader &request, const Fields &written)
{
  const wchar_t *value = request.GetValue();
  FUZZ_EXPECT(invariants, value != nullptr);
  if (value == nullptr)
    return;
  const CExactText line(std::wstring(L"Transport: ") + value);
  CRtspTransportResponseHeader response;
  const bool accepted = response.Parse(line.Get(), line.Length());
  FUZZ_EXPECT(invariants, accepted == (std::wcschr(value, L';') != nullptr));
  if (accepted)
  {
    const Fields read = ReadFields(response, FlagsOf(response));
    ExpectReadBack(invariants, written, read);
    ExpectTextFlags(invariants, read);
  }
  const CNarrowString narrow(WideToNarrow(value));
  invariants.Prefix("value '" + std::string(narrow != nullptr ? narrow.Get() : "?") + "'");
}

// Only values below 2^31 read back as written: a received number is a signed 32-bit decimal.
inline bool AreNumbersWritable(const Fields &fields)
{
  for (int i = 0; i < 10; i++)
    if (fields.numbers[i] > static_cast<unsigned>(INT_MAX))
      return false;
  return true;
}

inline bool EndsWithWhitespace(const wchar_t *text)
{
  const size_t length = TouchText(text);
  return length > 0 && std::wcschr(L" \t\r\n", text[length - 1]) != nullptr;
}

// The input as a received value.
inline void CheckReceived(CInvariants &invariants, const uint8_t *data, size_t size)
{
  const std::string narrow(reinterpret_cast<const char *>(data), size);
  CWideString wide(NarrowToWide(narrow.c_str()));
  if (wide == nullptr)
    return;
  const CExactText line(std::wstring(L"Transport: ") + wide.Get());
  CRtspTransportResponseHeader header;
  if (!header.Parse(line.Get(), line.Length()))
    return;

  const Fields fields = ReadFields(header, FlagsOf(header));
  FUZZ_EXPECT(invariants, IsText(header.GetResponseHeaderType(), L"Transport"));
  FUZZ_EXPECT(invariants, header.GetDestination() == nullptr);
  FUZZ_EXPECT(invariants, TouchText(fields.protocol) > 0 && TouchText(fields.profile) > 0);
  FUZZ_EXPECT(invariants, fields.lowerTransport == nullptr || TouchText(fields.lowerTransport) > 0);
  FUZZ_EXPECT(invariants, std::wcspbrk(Text(fields.protocol).c_str(), L"/;") == nullptr);
  FUZZ_EXPECT(invariants, std::wcschr(Text(fields.profile).c_str(), L';') == nullptr);
  TouchText(fields.mode);
  ExpectTextFlags(invariants, fields);

  std::unique_ptr<CHttpHeader> clone(header.Clone());
  const auto *copy = dynamic_cast<const CRtspTransportResponseHeader *>(clone.get());
  FUZZ_EXPECT(invariants, copy != nullptr);
  if (copy != nullptr)
  {
    const Fields copied = ReadFields(*copy, FlagsOf(*copy));
    FUZZ_EXPECT(invariants, IsText(copy->GetResponseHeaderType(), L"Transport"));
    FUZZ_EXPECT(invariants, SameFields(copied, fields));
  }
  invariants.Prefix("received value");
  if (!invariants.Holds() || !AreNumbersWritable(fields) || EndsWithWhitespace(fields.mode))
    return;

  // Written again by the request side (which writes the mode last, where a trailing space would
  // be trimmed from the line) and read back.
  CRtspTransportRequestHeader request;
  if (FillRequest(request, fields))
    CheckRoundTrip(invariants, request, fields);
  invariants.Prefix("received value written again");
}

// Texts without the characters that delimit them on the wire.
constexpr wchar_t kTokenAlphabet[] = L"RTPAVCUDrtpavcud0123456789_-.=,:\"+*";

inline Fields FieldsFromInput(CInputReader &reader, std::vector<std::wstring> &texts)
{
  texts.reserve(4);
  Fields fields;
  fields.flags = reader.Number() & 0x7FFF;
  texts.push_back(reader.Token(kTokenAlphabet, 6));
  texts.push_back(reader.Token(kTokenAlphabet, 6));
  const bool hasLowerTransport = reader.Flag();
  texts.push_back(reader.Token(kTokenAlphabet, 6));
  const bool hasMode = reader.Flag();
  texts.push_back(reader.Token(kTokenAlphabet, 8));
  fields.protocol = texts[0].c_str();
  fields.profile = texts[1].c_str();
  fields.lowerTransport = hasLowerTransport ? texts[2].c_str() : nullptr;
  fields.mode = hasMode ? texts[3].c_str() : nullptr;
  for (int i = 0; i < 10; i++)
    fields.numbers[i] = reader.Number() & 0x7FFFFFFF;
  fields.numbers[10] = reader.Number();
  return fields;
}

// The input as the fields of a request header.
inline void CheckWritten(CInvariants &invariants, const uint8_t *data, size_t size)
{
  CInputReader reader(data, size);
  std::vector<std::wstring> texts;
  Fields fields = FieldsFromInput(reader, texts);
  std::wstring destination;
  CRtspTransportRequestHeader request;
  if (reader.Flag())
  {
    destination = reader.Token(kTokenAlphabet, 8);
    if (!request.SetDestination(destination.c_str()))
      return;
  }
  if (!FillRequest(request, fields))
    return;
  // The text bits are not written: the response side sets them from the texts.
  Fields expected = fields;
  expected.flags &= ~kTextFlags;
  CheckRoundTrip(invariants, request, expected);
  invariants.Prefix("written fields");
}

inline std::string Check(const uint8_t *data, size_t size)
{
  CInvariants invariants;
  CheckReceived(invariants, data, size);
  if (invariants.Holds())
    CheckWritten(invariants, data, size);
  return invariants.Failure();
}
} // namespace rtsptransport
} // namespace fuzzchecks
