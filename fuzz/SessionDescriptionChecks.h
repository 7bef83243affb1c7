/*
 * Converts the fuzz input to a wide text, parses it as a session description and holds the
 * resulting object tree against consistency rules. Check drives the work: after an accepted parse,
 * CheckTree walks from the session fields down to attributes, connections, media sections and
 * their formats. PrintTree then flattens the tree into one string, which is compared with the
 * strings of two further parses of the same text, one in an object that held another description
 * and one in the object already used. The helpers record into one CInvariants passed by reference,
 * and its failure text is the result.
 */
#pragma once

// Checks of CSessionDescription::Parse on a DESCRIBE body. The bytes take the road the session
// engine gives them: a terminated copy converted with NarrowToWide, parsed with its length.

#include "common/StringHelpers.h"
#include "fuzz/FuzzChecks.h"
#include "sdp/BinaryAttribute.h"
#include "sdp/ControlAttribute.h"
#include "sdp/RtpMapAttribute.h"
#include "sdp/SessionDescription.h"

#include <sstream>

namespace fuzzchecks
{
namespace sessiondescription
{
// A description the object is given before the input: what the input leaves must not depend on it.
constexpr wchar_t kEarlierDescription[] = L"v=0\no=- 1 1 IN IP4 10.0.0.1\ns=earlier\ni=info\nc=IN IP4 10.0.0.2\n"
                                          L"a=tool:x\nm=audio 0 RTP/AVP 14\na=control:trackID=9\n";

// The kind of an attribute, told apart by its tag, must be the class of the object.
inline void CheckAttribute(CInvariants &invariants, const CAttribute *attribute)
{
  // Tag content and value are only read here, with no demand on their length, because some kinds
  // of attribute carry no value.
  TouchText(attribute->GetTagContent());
  TouchText(attribute->GetValue());
  FUZZ_EXPECT(invariants, attribute->IsLineTag(L"a"));
  FUZZ_EXPECT(invariants, TouchText(attribute->GetAttribute()) > 0);
  const auto *control = dynamic_cast<const CControlAttribute *>(attribute);
  // The equality works both ways: the tag on an object of another class fails, and so does the
  // class under another tag.
  FUZZ_EXPECT(invariants, attribute->IsTag(L"a_control") == (control != nullptr));
  if (control != nullptr)
  {
    FUZZ_EXPECT(invariants, TouchText(control->GetControlUrl()) > 0);
    FUZZ_EXPECT(invariants, control->IsAsterisk() == IsText(control->GetControlUrl(), L"*"));
  }
  const auto *rtpMap = dynamic_cast<const CRtpMapAttribute *>(attribute);
  FUZZ_EXPECT(invariants, attribute->IsTag(L"a_rtpmap") == (rtpMap != nullptr));
  if (rtpMap != nullptr)
  {
    // UINT_MAX marks a number that was not set, so an rtpmap in the tree must have both. Encoding
    // parameters are optional, but when missing they must be null and not an empty text.
    FUZZ_EXPECT(invariants, rtpMap->GetPayloadType() != UINT_MAX && rtpMap->GetClockRate() != UINT_MAX);
    FUZZ_EXPECT(invariants, TouchText(rtpMap->GetEncodingName()) > 0);
    FUZZ_EXPECT(invariants, rtpMap->GetEncodingParameters() == nullptr || TouchText(rtpMap->GetEncodingParameters()) > 0);
  }
  const bool binary = dynamic_cast<const CBinaryAttribute *>(attribute) != nullptr;
  FUZZ_EXPECT(invariants, attribute->IsTag(L"a_b") == binary);
  if (binary)
    FUZZ_EXPECT(invariants, attribute->GetValue() == nullptr);
  // For this tag a missing value is accepted as null, while an empty one fails.
  if (attribute->IsTag(L"au"))
    FUZZ_EXPECT(invariants, attribute->GetValue() == nullptr || TouchText(attribute->GetValue()) > 0);
}

inline void CheckAttributes(CInvariants &invariants, const CAttributeCollection *attributes)
{
  // A missing collection is a failure even when there are no attributes; an empty one passes. The
  // test after it keeps the loop off a null pointer.
  FUZZ_EXPECT(invariants, attributes != nullptr);
  if (attributes != nullptr)
    for (unsigned i = 0; i < attributes->Count(); i++)
      CheckAttribute(invariants, attributes->ItemAt(i));
}

inline void CheckConnection(CInvariants &invariants, const CConnectionData *connection)
{
  // A connection is optional at both levels, so callers pass the pointer on without testing it.
  if (connection == nullptr)
    return;
  FUZZ_EXPECT(invariants, TouchText(connection->GetConnectionAddress()) > 0);
  FUZZ_EXPECT(invariants, connection->IsNetworkTypeInternet() == IsText(connection->GetNetworkType(), L"IN"));
  FUZZ_EXPECT(invariants, connection->IsAddressTypeIPv4() == IsText(connection->GetAddressType(), L"IP4"));
}

// The first rtpmap of the section for the payload type, as the format completion looks it up.
inline const CRtpMapAttribute *FindRtpMap(const CAttributeCollection *attributes, unsigned payloadType)
{
  // The collection must not be null; CheckFormats makes sure of that before calling. With two
  // rtpmaps for payload type 96, the earlier one decides what the format must hold.
  for (unsigned i = 0; i < attributes->Count(); i++)
  {
    const auto *rtpMap = dynamic_cast<const CRtpMapAttribute *>(attributes->ItemAt(i));
    if (rtpMap != nullptr && rtpMap->GetPayloadType() == payloadType)
      return rtpMap;
  }
  return nullptr;
}

// Every format takes the media type and, when an rtpmap matches, its name and clock rate.
inline void CheckFormats(CInvariants &invariants, const CMediaDescription *media)
{
  const CMediaFormatCollection *formats = media->GetMediaFormats();
  FUZZ_EXPECT(invariants, formats != nullptr);
  // Null attributes need no new failure here, since CheckMedia runs CheckAttributes first and that
  // has recorded it.
  if (formats == nullptr || media->GetAttributes() == nullptr)
    return;
  for (unsigned i = 0; i < formats->Count(); i++)
  {
    const CMediaFormat *format = formats->ItemAt(i);
    FUZZ_EXPECT(invariants, SameText(format->GetType(), media->GetMediaType()));
    const CRtpMapAttribute *rtpMap = FindRtpMap(media->GetAttributes(), format->GetPayloadType());
    // Without a matching rtpmap the format must stay unset. For "m=audio 0 RTP/AVP 14" with no
    // rtpmap for 14, the name must be null and both clock rate and channels UINT_MAX.
    FUZZ_EXPECT(invariants, SameText(format->GetName(), rtpMap != nullptr ? rtpMap->GetEncodingName() : nullptr));
    FUZZ_EXPECT(invariants, format->GetClockRate() == (rtpMap != nullptr ? rtpMap->GetClockRate() : UINT_MAX));
    // Channels are held to UINT_MAX for every section that is not audio, even with an rtpmap. For
    // audio with an rtpmap any channel count passes.
    if (rtpMap == nullptr || !media->IsAudio())
      FUZZ_EXPECT(invariants, format->GetChannels() == UINT_MAX);
  }
}

inline void CheckMedia(CInvariants &invariants, const CMediaDescription *media)
{
  FUZZ_EXPECT(invariants, media->IsLineTag(L"m") && media->IsTag(L"m"));
  FUZZ_EXPECT(invariants, TouchText(media->GetMediaType()) > 0 && TouchText(media->GetTransportProtocol()) > 0);
  FUZZ_EXPECT(invariants, media->GetNumberOfPorts() == 1);
  // Each of the five kinds is tied to its exact text, so a section of type "text" must answer
  // false to all of them.
  FUZZ_EXPECT(invariants, media->IsAudio() == IsText(media->GetMediaType(), L"audio"));
  FUZZ_EXPECT(invariants, media->IsVideo() == IsText(media->GetMediaType(), L"video"));
  FUZZ_EXPECT(invariants, media->IsApplication() == IsText(media->GetMediaType(), L"application"));
  FUZZ_EXPECT(invariants, media->IsData() == IsText(media->GetMediaType(), L"data"));
  FUZZ_EXPECT(invariants, media->IsControl() == IsText(media->GetMediaType(), L"control"));
  CheckConnection(invariants, media->GetConnectionData());
  CheckAttributes(invariants, media->GetAttributes());
  CheckFormats(invariants, media);
}

// A description read whole is consistent in every object.
inline void CheckTree(CInvariants &invariants, const CSessionDescription &description)
{
  // Origin, name and information may be absent from an accepted description; their rules apply
  // only when the object exists.
  if (const COrigin *origin = description.GetOrigin())
  {
    FUZZ_EXPECT(invariants, TouchText(origin->GetAddress()) > 0);
    FUZZ_EXPECT(invariants, origin->IsUserNameNotSpecified() == IsText(origin->GetUserName(), L"-"));
    FUZZ_EXPECT(invariants, origin->IsNetworkTypeInternet() == IsText(origin->GetNetworkType(), L"IN"));
    FUZZ_EXPECT(invariants, origin->IsAddressTypeIPv4() == IsText(origin->GetAddressType(), L"IP4"));
    FUZZ_EXPECT(invariants, origin->IsAddressTypeIPv6() == IsText(origin->GetAddressType(), L"IP6"));
    TouchText(origin->GetSessionId());
  }
  if (const CSessionName *name = description.GetSessionName())
    FUZZ_EXPECT(invariants, TouchText(name->GetSessionName()) > 0);
  if (const CSessionInformation *information = description.GetSessionInformation())
    FUZZ_EXPECT(invariants, TouchText(information->GetSessionInformation()) > 0);
  CheckConnection(invariants, description.GetConnectionData());
  CheckAttributes(invariants, description.GetAttributes());
  const CMediaDescriptionCollection *media = description.GetMediaDescriptions();
  // The collection must exist even for a description without media sections, where its count is 0.
  FUZZ_EXPECT(invariants, media != nullptr);
  if (media != nullptr)
    for (unsigned i = 0; i < media->Count(); i++)
      CheckMedia(invariants, media->ItemAt(i));
}

inline void PrintAttributes(std::wostringstream &out, const CAttributeCollection *attributes)
{
  for (unsigned i = 0; attributes != nullptr && i < attributes->Count(); i++)
  {
    const CAttribute *attribute = attributes->ItemAt(i);
    out << L" a " << Text(attribute->GetTag()) << L" " << Text(attribute->GetAttribute()) << L"=" << Text(attribute->GetValue());
  }
}

// Every field of the tree in one text, for comparing two parses.
inline std::wstring PrintTree(bool parsed, const CSessionDescription &description)
{
  std::wostringstream out;
  // The parse result leads the text as 1 or 0. Absent objects print nothing, so an object left
  // over from an earlier parse shows up as extra text.
  out << parsed;
  if (const CProtocolVersion *version = description.GetProtocolVersion())
    out << L" v " << version->GetVersion();
  if (const COrigin *origin = description.GetOrigin())
    out << L" o " << Text(origin->GetUserName()) << L" " << Text(origin->GetSessionId()) << L" " << origin->GetVersion()
        << L" " << Text(origin->GetNetworkType()) << L" " << Text(origin->GetAddressType()) << L" " << Text(origin->GetAddress());
  if (const CSessionName *name = description.GetSessionName())
    out << L" s " << Text(name->GetSessionName());
  if (const CSessionInformation *information = description.GetSessionInformation())
    out << L" i " << Text(information->GetSessionInformation());
  // Of a connection only the address takes part in the comparison, here and in the media sections.
  if (const CConnectionData *connection = description.GetConnectionData())
    out << L" c " << Text(connection->GetConnectionAddress());
  PrintAttributes(out, description.GetAttributes());
  const CMediaDescriptionCollection *media = description.GetMediaDescriptions();
  for (unsigned i = 0; media != nullptr && i < media->Count(); i++)
  {
    const CMediaDescription *section = media->ItemAt(i);
    out << L"\nm " << Text(section->GetMediaType()) << L" " << section->GetPort() << L" " << Text(section->GetTransportProtocol());
    const CMediaFormatCollection *formats = section->GetMediaFormats();
    for (unsigned j = 0; formats != nullptr && j < formats->Count(); j++)
      out << L" f " << formats->ItemAt(j)->GetPayloadType() << L"/" << Text(formats->ItemAt(j)->GetName()) << L"/"
          << formats->ItemAt(j)->GetChannels() << L"/" << formats->ItemAt(j)->GetClockRate();
    if (section->GetConnectionData() != nullptr)
      out << L" c " << Text(section->GetConnectionData()->GetConnectionAddress());
    PrintAttributes(out, section->GetAttributes());
  }
  return out.str();
}

inline bool ParseText(CSessionDescription &description, const CExactText &text)
{
  return description.Parse(text.Get(), text.Length());
}

inline std::string Check(const uint8_t *data, size_t size)
{
  CInvariants invariants;
  // The input has no terminator, so the copy supplies one. Conversion gets only a pointer and
  // therefore ends at the first zero byte: "v=0", a zero and more bytes are parsed as "v=0".
  const std::string narrow(reinterpret_cast<const char *>(data), size);
  CWideString wide(NarrowToWide(narrow.c_str()));
  if (wide == nullptr)
    return invariants.Failure();
  const CExactText text{std::wstring(wide.Get())};

  CSessionDescription description;
  const bool parsed = ParseText(description, text);
  // A refused text may leave a partly filled tree, which is not held to the consistency rules.
  if (parsed)
    CheckTree(invariants, description);
  // Printed even after a refusal, which also reads through whatever the parse left. It must happen
  // before the object is parsed again below, because that replaces the tree.
  const std::wstring tree = PrintTree(parsed, description);

  // The same object given another description first, and the same object given the text again.
  CSessionDescription reused;
  // This fills fields the input may lack. If the input has no "i=" line but the old information
  // survived, the printed tree would gain " i info" and differ.
  const CExactText earlier{std::wstring(kEarlierDescription)};
  ParseText(reused, earlier);
  const bool parsedAfterOther = ParseText(reused, text);
  FUZZ_EXPECT(invariants, parsedAfterOther == parsed);
  // After a refusal only the parse results must agree; the trees left behind are not compared.
  if (parsed)
    FUZZ_EXPECT(invariants, PrintTree(parsedAfterOther, reused) == tree);
  // Parsing over its own result catches collections that grow instead of being replaced: one "m="
  // line would then print two sections.
  const bool parsedAgain = ParseText(description, text);
  FUZZ_EXPECT(invariants, parsedAgain == parsed);
  if (parsed)
    FUZZ_EXPECT(invariants, PrintTree(parsedAgain, description) == tree);
  return invariants.Failure();
}
} // namespace sessiondescription
} // namespace fuzzchecks
