/*
 * Carries captured text into the parser and the parsed objects back out as text. ResponseBody or
 * FixtureText supplies a description, Parse hands it to a CSessionDescription, and PrintTree walks
 * the result from the session's fields through its attributes to the media sections, so equal
 * trees give equal strings. Text is used for the string fields because a missing string is a null
 * pointer. The functions keep no state between calls and are inline, so several test sources can
 * include them.
 */
#pragma once

// Helpers of the session-description tests: wide text from fixtures, parsing, and a printed form
// of a whole description tree so that two trees can be compared in one expectation.

#include "sdp/BinaryAttribute.h"
#include "sdp/ControlAttribute.h"
#include "sdp/RtpMapAttribute.h"
#include "sdp/SessionDescription.h"
#include "support/TestSupport.h"

#include <cwchar>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace sdptest
{
// The fixtures are ASCII: every byte becomes one character.
inline std::wstring Widen(const std::vector<uint8_t> &bytes)
{
  // Bytes are not decoded, so a byte above 127 would become one character of that value and not
  // part of a UTF-8 sequence.
  return std::wstring(bytes.begin(), bytes.end());
}

inline std::wstring FixtureText(const std::string &name)
{
  return Widen(testsupport::ReadFixture(name));
}

// The body of a captured RTSP response: everything after the empty line ending the headers.
inline std::wstring ResponseBody(const std::string &name)
{
  const std::wstring response = FixtureText(name);
  // The first match ends the headers; a later empty line stays in the body.
  const size_t end = response.find(L"\r\n\r\n");
  // The 4 skips the two CR LF pairs. A response without them gives an empty string, just like an
  // empty body.
  return end == std::wstring::npos ? std::wstring() : response.substr(end + 4);
}

inline bool Parse(CSessionDescription &description, const std::wstring &text)
{
  // The terminating null is not counted in the length.
  return description.Parse(text.c_str(), static_cast<unsigned>(text.size()));
}

inline std::wstring Text(const wchar_t *value)
{
  // A null pointer cannot be streamed or made into a wstring, and the marker keeps it apart from
  // an empty string.
  return value == nullptr ? std::wstring(L"(null)") : std::wstring(value);
}

inline void PrintAttribute(std::wostringstream &out, const CAttribute *attribute)
{
  out << L"  a " << Text(attribute->GetTag()) << L" " << Text(attribute->GetAttribute()) << L" = "
      << Text(attribute->GetValue());
  // Each of these two kinds adds its own fields to the same line; a plain attribute or property
  // ends after the value.
  if (const auto *control = dynamic_cast<const CControlAttribute *>(attribute))
    out << L" url " << Text(control->GetControlUrl()) << (control->IsAsterisk() ? L" *" : L"");
  if (const auto *rtpMap = dynamic_cast<const CRtpMapAttribute *>(attribute))
    out << L" map " << rtpMap->GetPayloadType() << L" " << Text(rtpMap->GetEncodingName()) << L" "
        << rtpMap->GetClockRate() << L" " << Text(rtpMap->GetEncodingParameters());
  out << L"\n";
}

inline void PrintConnection(std::wostringstream &out, const CConnectionData *connection)
{
  // A missing c= line prints nothing, so two trees differ when just one of them has it.
  if (connection == nullptr)
    return;
  // Booleans stream as 0 or 1 with no gap between them, so an internet IPv4 connection ends in 11.
  out << L"  c " << Text(connection->GetNetworkType()) << L" " << Text(connection->GetAddressType()) << L" "
      << Text(connection->GetConnectionAddress()) << L" " << connection->IsNetworkTypeInternet()
      << connection->IsAddressTypeIPv4() << L"\n";
}

inline void PrintMedia(std::wostringstream &out, const CMediaDescription *media)
{
  out << L"m " << Text(media->GetMediaType()) << L" " << media->GetPort() << L"/" << media->GetNumberOfPorts()
      << L" " << Text(media->GetTransportProtocol()) << L" flags " << media->IsAudio() << media->IsVideo()
      << media->IsApplication() << media->IsData() << media->IsControl() << L"\n";
  const CMediaFormatCollection *formats = media->GetMediaFormats();
  for (unsigned i = 0; i < formats->Count(); i++)
  {
    const CMediaFormat *format = formats->ItemAt(i);
    out << L"  f " << format->GetPayloadType() << L" " << Text(format->GetName()) << L" "
        << Text(format->GetType()) << L" " << format->GetChannels() << L" " << format->GetClockRate() << L"\n";
  }
  PrintConnection(out, media->GetConnectionData());
  const CAttributeCollection *attributes = media->GetAttributes();
  for (unsigned i = 0; i < attributes->Count(); i++)
    PrintAttribute(out, attributes->ItemAt(i));
}

// Every field of the tree, one line per object.
inline std::wstring PrintTree(const CSessionDescription &description)
{
  std::wostringstream out;
  // An object that is null is skipped together with its whole line.
  if (const CProtocolVersion *version = description.GetProtocolVersion())
    out << L"v " << version->GetVersion() << L"\n";
  if (const COrigin *origin = description.GetOrigin())
    out << L"o " << Text(origin->GetUserName()) << L" " << Text(origin->GetSessionId()) << L" "
        << origin->GetVersion() << L" " << Text(origin->GetNetworkType()) << L" " << Text(origin->GetAddressType())
        << L" " << Text(origin->GetAddress()) << L" " << origin->IsUserNameNotSpecified()
        << origin->IsNetworkTypeInternet() << origin->IsAddressTypeIPv4() << origin->IsAddressTypeIPv6() << L"\n";
  if (const CSessionName *name = description.GetSessionName())
    out << L"s " << Text(name->GetSessionName()) << L"\n";
  if (const CSessionInformation *information = description.GetSessionInformation())
    out << L"i " << Text(information->GetSessionInformation()) << L"\n";
  // Printed in the same form as a media section's connection; what stands before the first m line
  // belongs to the session.
  PrintConnection(out, description.GetConnectionData());
  const CAttributeCollection *attributes = description.GetAttributes();
  for (unsigned i = 0; i < attributes->Count(); i++)
    PrintAttribute(out, attributes->ItemAt(i));
  const CMediaDescriptionCollection *media = description.GetMediaDescriptions();
  for (unsigned i = 0; i < media->Count(); i++)
    PrintMedia(out, media->ItemAt(i));
  return out.str();
}

// The first control attribute of a media description, as the session engine looks it up.
inline const CControlAttribute *FirstControl(const CMediaDescription *media)
{
  const CAttributeCollection *attributes = media->GetAttributes();
  // Goes in collection order and returns a pointer to the item itself, not a copy; null when the
  // section has no such attribute.
  for (unsigned i = 0; i < attributes->Count(); i++)
    if (attributes->ItemAt(i)->IsTag(L"a_control"))
      return dynamic_cast<const CControlAttribute *>(attributes->ItemAt(i));
  return nullptr;
}
} // namespace sdptest
