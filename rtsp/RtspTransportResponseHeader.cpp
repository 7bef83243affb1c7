/*
 * Reads a Transport response line into typed fields and flags. Parse splits the value at its
 * semicolons: the part before the first goes to ParseProtocolTexts, each later part to
 * ParseParameter, which looks its word up in kParameters and converts the value by kind. A flag is
 * raised only once its value has been stored, so callers should ask the Is… methods before
 * trusting a number that reads 0. Parameters with unknown words are skipped, while a malformed
 * known one fails the whole parse.
 */
#include "rtsp/RtspTransportResponseHeader.h"

#include <cwchar>
#include <new>

namespace
{
// Decides how ParseParameter treats what follows the word. Kinds other than None and Ignored
// require an "=".
enum class ValueKind
{
  None,        // a bare word
  Ignored,     // recognised, value not read
  Range,       // "a-b" or "a"
  Number,      // decimal
  Hexadecimal, // exactly four bytes
  Text         // kept as written
};

// One row of the lookup table. The flag has two uses: it is the bit raised on success, and it
// tells ParseParameter which fields receive the value when several words share a kind.
struct TransportParameter
{
  const wchar_t *word;
  ValueKind kind;
  unsigned flag;
};

// Tried in this order; the first word the parameter starts with decides.
const TransportParameter kParameters[] = {
    {L"unicast", ValueKind::None, RTSP_TRANSPORT_FLAG_UNICAST},
    {L"multicast", ValueKind::None, RTSP_TRANSPORT_FLAG_MULTICAST},
    {L"destination", ValueKind::Ignored, 0},
    {L"interleaved", ValueKind::Range, RTSP_TRANSPORT_FLAG_INTERLEAVED},
    {L"append", ValueKind::None, RTSP_TRANSPORT_FLAG_APPEND},
    {L"ttl", ValueKind::Number, RTSP_TRANSPORT_FLAG_TIME_TO_LIVE},
    {L"layers", ValueKind::Number, RTSP_TRANSPORT_FLAG_LAYERS},
    {L"port", ValueKind::Range, RTSP_TRANSPORT_FLAG_PORT},
    {L"client_port", ValueKind::Range, RTSP_TRANSPORT_FLAG_CLIENT_PORT},
    {L"server_port", ValueKind::Range, RTSP_TRANSPORT_FLAG_SERVER_PORT},
    {L"ssrc", ValueKind::Hexadecimal, RTSP_TRANSPORT_FLAG_SYNCHRONIZATION_SOURCE_IDENTIFIER},
    {L"mode", ValueKind::Text, RTSP_TRANSPORT_FLAG_MODE},
};

// Compares only as many characters as the word has, so "ttl=16" finds "ttl" without the "=" being
// located first. The comparison is case-sensitive. No word in the table begins with another, so
// their order does not matter at present; a new word that extends an existing one would have to
// stand before it. An empty parameter matches nothing.
const TransportParameter *FindParameter(const wchar_t *parameter, unsigned length)
{
  for (const TransportParameter &candidate : kParameters)
  {
    const size_t wordLength = std::wcslen(candidate.word);
    if (wordLength <= length && std::wmemcmp(parameter, candidate.word, wordLength) == 0)
      return &candidate;
  }
  return nullptr;
}

// Index of the character in text[start, end), or -1.
int FindCharacter(const wchar_t *text, unsigned start, unsigned end, wchar_t c)
{
  for (unsigned i = start; i < end; i++)
    if (text[i] == c)
      return static_cast<int>(i);
  return -1;
}

// The decimal number at the start of text[0, length), 0 when there is none.
unsigned ParseNumber(const wchar_t *text, unsigned length, bool &copied)
{
  // The parameter is a slice of a longer value, so the range is copied out to keep the conversion
  // from reading past its end.
  CWideString number(CopyRange(text, 0, length));
  // Reports only whether the copy was made, not whether digits were found; an empty range needs no
  // copy and counts as success.
  copied = (length == 0 || number != nullptr);
  return static_cast<unsigned>(ParseDecimal(number, 0));
}

// "5000-5001" gives 5000 and 5001; "5000" gives 5000 for both. Returns false only when a copy
// fails.
bool ParseRange(const wchar_t *text, unsigned length, unsigned &minimum, unsigned &maximum)
{
  bool copied = true;
  const int dash = FindCharacter(text, 0, length, L'-');
  // The whole text is passed, dash included, because only the number at its start is taken.
  minimum = ParseNumber(text, length, copied);
  if (dash == -1)
  {
    maximum = minimum;
    return copied;
  }
  bool copiedMaximum = true;
  const unsigned afterDash = static_cast<unsigned>(dash) + 1;
  maximum = ParseNumber(text + afterDash, length - afterDash, copiedMaximum);
  return copied && copiedMaximum;
}

// Eight digits make the four bytes required, first byte highest: "1A2B3C4D" becomes 0x1A2B3C4D.
// The identifier is left untouched on failure.
bool ParseIdentifier(const wchar_t *text, unsigned length, unsigned &identifier)
{
  unsigned char *bytes = nullptr;
  unsigned count = 0;
  if (FAILED(DecodeHexString(text, length, &bytes, &count)))
    return false;
  // Takes over the decoded buffer so that it is released on the wrong-length return as well.
  CTaskMemPtr<unsigned char> owned(bytes);
  if (count != 4)
    return false;
  identifier = (static_cast<unsigned>(bytes[0]) << 24) | (static_cast<unsigned>(bytes[1]) << 16) |
               (static_cast<unsigned>(bytes[2]) << 8) | static_cast<unsigned>(bytes[3]);
  return true;
}
} // namespace

// The fields are reset before the line is even recognised, so a failed call never leaves values
// from an earlier header. It can leave some from the failed line, though, so the fields mean
// something only after a true result.
bool CRtspTransportResponseHeader::Parse(const wchar_t *line, unsigned length)
{
  this->transport.Reset();
  if (!this->ParseNamed(line, length, L"Transport"))
    return false;

  const unsigned valueLength = static_cast<unsigned>(std::wcslen(this->value));
  const int semicolon = FindCharacter(this->value, 0, valueLength, L';');
  // Refuses a value with no semicolon, or with nothing before the first one.
  if (semicolon <= 0 || !this->ParseProtocolTexts(static_cast<unsigned>(semicolon)))
    return false;

  // The parameters, each up to the next ";" or the end of the value.
  unsigned position = static_cast<unsigned>(semicolon) + 1;
  // A value ending right after a semicolon, such as "RTP/AVP;", skips the loop and is accepted. An
  // empty part between two semicolons is passed on and ignored as unknown.
  while (position < valueLength)
  {
    const int next = FindCharacter(this->value, position, valueLength, L';');
    const unsigned end = (next == -1) ? valueLength : static_cast<unsigned>(next);
    if (!this->ParseParameter(this->value + position, end - position))
      return false;
    // After the last parameter this lands one past the value's length, which is why the loop tests
    // with "<".
    position = end + 1;
  }
  // Set last, so that only a completely parsed header gets its type.
  return this->SetResponseHeaderType(L"Transport");
}

// Splits the characters before parametersStart at the first two slashes. For "RTP/AVP/TCP;unicast"
// the start is 11 and the slashes are at 3 and 7, giving "RTP", "AVP" and "TCP". Without a second
// slash the profile runs up to the semicolon. Texts already copied when a later step fails stay
// owned by the fields until the next Reset.
bool CRtspTransportResponseHeader::ParseProtocolTexts(unsigned parametersStart)
{
  const wchar_t *text = this->value;
  const int firstSlash = FindCharacter(text, 0, parametersStart, L'/');
  if (firstSlash <= 0)
    return false;
  const unsigned f = static_cast<unsigned>(firstSlash);
  const int secondSlash = FindCharacter(text, f + 1, parametersStart, L'/');
  const unsigned profileEnd = (secondSlash == -1) ? parametersStart : static_cast<unsigned>(secondSlash);
  // Catches an empty profile, as in "RTP/;" or "RTP//TCP;".
  if (profileEnd == f + 1)
    return false;
  // A second slash promises a lower transport, so "RTP/AVP/;" is refused.
  if (secondSlash != -1 && parametersStart == profileEnd + 1)
    return false;

  CRtspTransportFields &t = this->transport;
  t.transportProtocol = CopyRange(text, 0, f);
  t.profile = CopyRange(text, f + 1, profileEnd - f - 1);
  if (secondSlash != -1)
    t.lowerTransport = CopyRange(text, profileEnd + 1, parametersStart - profileEnd - 1);
  if (t.transportProtocol == nullptr || t.profile == nullptr || (secondSlash != -1 && t.lowerTransport == nullptr))
    return false;

  // The flags record the recognised names only; another protocol or profile is still accepted and
  // can be read from its text.
  if (CompareStrings(t.transportProtocol, L"RTP") == 0)
    t.flags |= RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP;
  if (CompareStrings(t.profile, L"AVP") == 0)
    t.flags |= RTSP_TRANSPORT_FLAG_PROFILE_AVP;
  if (t.lowerTransport != nullptr && CompareStrings(t.lowerTransport, L"TCP") == 0)
    t.flags |= RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP;
  if (t.lowerTransport != nullptr && CompareStrings(t.lowerTransport, L"UDP") == 0)
    t.flags |= RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_UDP;
  return true;
}

// Handles one parameter without its semicolons. If a parameter is repeated, the later value
// overwrites the earlier one.
bool CRtspTransportResponseHeader::ParseParameter(const wchar_t *parameter, unsigned length)
{
  const TransportParameter *known = FindParameter(parameter, length);
  // Unknown words do not fail the parse, so a server may send extra parameters.
  if (known == nullptr || known->kind == ValueKind::Ignored)
    return true;
  CRtspTransportFields &t = this->transport;
  if (known->kind == ValueKind::None)
  {
    t.flags |= known->flag;
    return true;
  }

  const int equals = FindCharacter(parameter, 0, length, L'=');
  if (equals <= 0)
    return false;
  // For "ttl=16" the "=" is at 3 and the length is 6, so the text starts at 4 and has 2
  // characters.
  const wchar_t *text = parameter + equals + 1;
  const unsigned textLength = length - static_cast<unsigned>(equals) - 1;
  bool parsed = true;
  switch (known->kind)
  {
  case ValueKind::Range:
    // The last branch takes any flag not named before it, here the server ports; a further Range
    // word in the table would need its own branch.
    if (known->flag == RTSP_TRANSPORT_FLAG_INTERLEAVED)
      parsed = ParseRange(text, textLength, t.minInterleavedChannel, t.maxInterleavedChannel);
    else if (known->flag == RTSP_TRANSPORT_FLAG_PORT)
      parsed = ParseRange(text, textLength, t.minPort, t.maxPort);
    else if (known->flag == RTSP_TRANSPORT_FLAG_CLIENT_PORT)
      parsed = ParseRange(text, textLength, t.minClientPort, t.maxClientPort);
    else
      parsed = ParseRange(text, textLength, t.minServerPort, t.maxServerPort);
    break;
  case ValueKind::Number:
    // Here too the last branch is the catch-all, currently for layers.
    if (known->flag == RTSP_TRANSPORT_FLAG_TIME_TO_LIVE)
      t.timeToLive = ParseNumber(text, textLength, parsed);
    else
      t.layers = ParseNumber(text, textLength, parsed);
    break;
  case ValueKind::Hexadecimal:
    parsed = ParseIdentifier(text, textLength, t.synchronizationSourceIdentifier);
    break;
  case ValueKind::Text:
    // Frees the text of an earlier mode parameter in the same line, which would otherwise leak.
    FreeAndClear(t.mode);
    t.mode = CopyRange(text, 0, textLength);
    parsed = (textLength == 0 || t.mode != nullptr);
    break;
  default:
    break;
  }
  // Raised only after success, so a set flag means that the value was read.
  if (parsed)
    t.flags |= known->flag;
  return parsed;
}

// The target must be a Transport response header; null fails the cast. The base part is copied
// before the fields, and a false result can leave the target partly filled.
bool CRtspTransportResponseHeader::CloneInternal(CHttpHeader *target) const
{
  CRtspTransportResponseHeader *header = dynamic_cast<CRtspTransportResponseHeader *>(target);
  if (header == nullptr || !this->CRtspResponseHeader::CloneInternal(target))
    return false;
  return header->transport.CopyFrom(this->transport);
}

// Returns an empty header, or null when memory runs out.
CHttpHeader *CRtspTransportResponseHeader::CreateHeader() const
{
  return new (std::nothrow) CRtspTransportResponseHeader();
}

// The text getters lend the header's own buffer; the next Parse frees it.
const wchar_t *CRtspTransportResponseHeader::GetTransportProtocol() const
{
  return this->transport.transportProtocol;
}

const wchar_t *CRtspTransportResponseHeader::GetProfile() const
{
  return this->transport.profile;
}

const wchar_t *CRtspTransportResponseHeader::GetLowerTransport() const
{
  return this->transport.lowerTransport;
}

// Parse leaves this null even when the server sends a destination, because the table marks that
// word as ignored.
const wchar_t *CRtspTransportResponseHeader::GetDestination() const
{
  return this->transport.destination;
}

unsigned CRtspTransportResponseHeader::GetMinInterleavedChannel() const
{
  return this->transport.minInterleavedChannel;
}

unsigned CRtspTransportResponseHeader::GetMaxInterleavedChannel() const
{
  return this->transport.maxInterleavedChannel;
}

// As with the other numbers, 0 may mean absent or sent as 0; IsTimeToLive tells the two apart.
unsigned CRtspTransportResponseHeader::GetTimeToLive() const
{
  return this->transport.timeToLive;
}

unsigned CRtspTransportResponseHeader::GetLayers() const
{
  return this->transport.layers;
}

unsigned CRtspTransportResponseHeader::GetMinPort() const
{
  return this->transport.minPort;
}

unsigned CRtspTransportResponseHeader::GetMaxPort() const
{
  return this->transport.maxPort;
}

unsigned CRtspTransportResponseHeader::GetMinClientPort() const
{
  return this->transport.minClientPort;
}

unsigned CRtspTransportResponseHeader::GetMaxClientPort() const
{
  return this->transport.maxClientPort;
}

unsigned CRtspTransportResponseHeader::GetMinServerPort() const
{
  return this->transport.minServerPort;
}

unsigned CRtspTransportResponseHeader::GetMaxServerPort() const
{
  return this->transport.maxServerPort;
}

const wchar_t *CRtspTransportResponseHeader::GetMode() const
{
  return this->transport.mode;
}

unsigned CRtspTransportResponseHeader::GetSynchronizationSourceIdentifier() const
{
  return this->transport.synchronizationSourceIdentifier;
}

bool CRtspTransportResponseHeader::IsUnicast() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_UNICAST);
}

bool CRtspTransportResponseHeader::IsMulticast() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_MULTICAST);
}

bool CRtspTransportResponseHeader::IsInterleaved() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_INTERLEAVED);
}

// Unlike on the request side, this follows from the text itself: ParseProtocolTexts raises the
// flag when the protocol compares equal to "RTP".
bool CRtspTransportResponseHeader::IsTransportProtocolRtp() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_TRANSPORT_PROTOCOL_RTP);
}

bool CRtspTransportResponseHeader::IsProfileAvp() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_PROFILE_AVP);
}

bool CRtspTransportResponseHeader::IsLowerTransportTcp() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_TCP);
}

bool CRtspTransportResponseHeader::IsLowerTransportUdp() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_LOWER_TRANSPORT_UDP);
}

bool CRtspTransportResponseHeader::IsAppend() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_APPEND);
}

bool CRtspTransportResponseHeader::IsTimeToLive() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_TIME_TO_LIVE);
}

bool CRtspTransportResponseHeader::IsLayers() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_LAYERS);
}

bool CRtspTransportResponseHeader::IsPort() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_PORT);
}

bool CRtspTransportResponseHeader::IsClientPort() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_CLIENT_PORT);
}

bool CRtspTransportResponseHeader::IsServerPort() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_SERVER_PORT);
}

bool CRtspTransportResponseHeader::IsSynchronizationSourceIdentifier() const
{
  return this->IsSetFlags(RTSP_TRANSPORT_FLAG_SYNCHRONIZATION_SOURCE_IDENTIFIER);
}

// The predicates above all pass through here; every bit of the mask must be set. There is no
// predicate for mode, so its presence is asked with RTSP_TRANSPORT_FLAG_MODE.
bool CRtspTransportResponseHeader::IsSetFlags(unsigned mask) const
{
  return this->transport.IsSetFlags(mask);
}
