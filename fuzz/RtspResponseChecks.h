#pragma once

// Checks of CRtspResponse::Parse (and through it the typed header factory) on bytes as they
// arrive on the RTSP connection: given without terminator in a block of exactly their size.

#include "fuzz/FuzzChecks.h"
#include "rtsp/RtspContentLengthResponseHeader.h"
#include "rtsp/RtspResponse.h"
#include "rtsp/RtspSequenceResponseHeader.h"
#include "rtsp/RtspSessionResponseHeader.h"
#include "rtsp/RtspTransportResponseHeader.h"

namespace fuzzchecks
{
namespace rtspresponse
{
// A response the object is given before the input: what the input leaves must not depend on it.
constexpr char kEarlierResponse[] = "RTSP/1.0 404 Not Found\r\nCSeq: 9\r\nSession: earlier;timeout=5\r\n"
                                    "Content-Length: 3\r\nTransport: RTP/AVP;unicast\r\n\r\nabc";

// Everything a parse leaves in the object, for comparing two parses.
struct Summary
{
  HRESULT result = 0;
  std::wstring fields;
  std::string content;

  bool operator==(const Summary &other) const
  {
    return result == other.result && fields == other.fields && content == other.content;
  }
};

inline Summary Summarise(HRESULT result, const CRtspResponse &response)
{
  Summary summary;
  summary.result = result;
  summary.fields = Text(response.GetVersion()) + L"|" + std::to_wstring(response.GetStatusCode()) + L"|" +
                   Text(response.GetStatusReason()) + L"|" + std::to_wstring(response.GetSequenceNumber()) + L"|" +
                   Text(response.GetSessionId()) + L"|" + std::to_wstring(response.GetContentLength());
  if (const CRtspResponseHeaderCollection *headers = response.GetResponseHeaders())
  {
    for (unsigned i = 0; i < headers->Count(); i++)
    {
      CRtspResponseHeader *header = headers->ItemAt(i);
      summary.fields += L"\n" + Text(header->GetName()) + L":" + Text(header->GetValue()) + L"=" +
                        Text(header->GetResponseHeaderType());
    }
  }
  if (response.GetContent() != nullptr)
    summary.content.assign(reinterpret_cast<const char *>(response.GetContent()), response.GetContentLength());
  return summary;
}

inline HRESULT ParseBytes(CRtspResponse &response, const uint8_t *data, size_t size)
{
  const CExactBytes bytes(data, size);
  return response.Parse(bytes.Get(), bytes.Size());
}

// A result other than a complete response leaves nothing behind.
inline void CheckReset(CInvariants &invariants, const CRtspResponse &response)
{
  FUZZ_EXPECT(invariants, response.IsEmpty());
  FUZZ_EXPECT(invariants, response.GetContent() == nullptr);
  FUZZ_EXPECT(invariants, response.GetContentLength() == 0);
  FUZZ_EXPECT(invariants, response.GetSessionId() == nullptr);
  FUZZ_EXPECT(invariants, response.GetResponseHeaders() != nullptr && response.GetResponseHeaders()->Count() == 0);
}

// The response's own values are those of the last header of each typed class, and a header
// carries a type only when it is an object of the class of that type.
inline void CheckTypedHeaders(CInvariants &invariants, const CRtspResponse &response)
{
  const CRtspResponseHeaderCollection *headers = response.GetResponseHeaders();
  unsigned sequenceNumber = UINT_MAX;
  unsigned contentLength = 0;
  const wchar_t *sessionId = nullptr;
  for (unsigned i = 0; i < headers->Count(); i++)
  {
    CRtspResponseHeader *header = headers->ItemAt(i);
    TouchText(header->GetName());
    TouchText(header->GetValue());
    if (header->IsResponseHeaderType(L"CSeq"))
    {
      const auto *typed = dynamic_cast<const CRtspSequenceResponseHeader *>(header);
      FUZZ_EXPECT(invariants, typed != nullptr && typed->GetSequenceNumber() != UINT_MAX);
      sequenceNumber = (typed != nullptr) ? typed->GetSequenceNumber() : sequenceNumber;
    }
    if (header->IsResponseHeaderType(L"Content-Length"))
    {
      const auto *typed = dynamic_cast<const CRtspContentLengthResponseHeader *>(header);
      FUZZ_EXPECT(invariants, typed != nullptr && typed->GetContentLength() != UINT_MAX);
      contentLength = (typed != nullptr) ? typed->GetContentLength() : contentLength;
    }
    if (header->IsResponseHeaderType(L"Session"))
    {
      const auto *typed = dynamic_cast<const CRtspSessionResponseHeader *>(header);
      FUZZ_EXPECT(invariants, typed != nullptr && typed->GetSessionId() != nullptr);
      sessionId = (typed != nullptr) ? typed->GetSessionId() : sessionId;
    }
    if (header->IsResponseHeaderType(L"Transport"))
      FUZZ_EXPECT(invariants, dynamic_cast<const CRtspTransportResponseHeader *>(header) != nullptr);
  }
  FUZZ_EXPECT(invariants, response.GetSequenceNumber() == sequenceNumber);
  FUZZ_EXPECT(invariants, response.GetContentLength() == contentLength);
  FUZZ_EXPECT(invariants, SameText(response.GetSessionId(), sessionId));
}

// A complete response: it lies within the input, carries what makes it valid, and its body is
// the bytes just before its end.
inline void CheckComplete(CInvariants &invariants, const CRtspResponse &response, HRESULT result, const uint8_t *data,
                          size_t size)
{
  const unsigned consumed = static_cast<unsigned>(result);
  FUZZ_EXPECT(invariants, consumed <= size);
  FUZZ_EXPECT(invariants, size > 5 && std::memcmp(data, "RTSP/", 5) == 0);
  FUZZ_EXPECT(invariants, !response.IsEmpty());
  FUZZ_EXPECT(invariants, response.GetVersion() != nullptr && response.GetStatusReason() != nullptr);
  FUZZ_EXPECT(invariants, response.GetStatusCode() != UINT_MAX && response.GetSequenceNumber() != UINT_MAX);
  const unsigned contentLength = response.GetContentLength();
  FUZZ_EXPECT(invariants, contentLength <= consumed);
  FUZZ_EXPECT(invariants, (contentLength > 0) == (response.GetContent() != nullptr));
  if (!invariants.Holds() || consumed > size || contentLength > consumed)
    return;
  if (contentLength > 0)
    FUZZ_EXPECT(invariants, std::memcmp(response.GetContent(), data + consumed - contentLength, contentLength) == 0);
  const CRtspResponseHeaderCollection *headers = response.GetResponseHeaders();
  FUZZ_EXPECT(invariants, headers != nullptr && headers->Count() >= 1);
  if (!invariants.Holds())
    return;
  FUZZ_EXPECT(invariants, headers->ItemAt(0)->GetNameLength() == 0);
  CheckTypedHeaders(invariants, response);
}

// True when the bytes before and after the position are LF and CR: cut there, the LF ends a line
// by itself; with the CR it is one line end. Only the bytes that follow can tell.
inline bool IsInsideLineFeedReturn(const uint8_t *data, size_t size, unsigned position)
{
  return position > 0 && position < size && data[position - 1] == '\n' && data[position] == '\r';
}

// The bytes up to the end of a complete response parse to the same response; only a response
// ending in a lone CR is not complete without the byte after it (the CR may be the first half of
// CR LF). Cut a little earlier, at the end of its header block or of its body, no response is
// complete, unless the cut splits an LF CR line end.
inline void CheckPrefixes(CInvariants &invariants, const Summary &summary, const uint8_t *data, size_t size)
{
  const unsigned consumed = static_cast<unsigned>(summary.result);
  CRtspResponse exact;
  const HRESULT again = ParseBytes(exact, data, consumed);
  if (again != RTSP_RESPONSE_MORE_DATA || data[consumed - 1] != '\r')
    FUZZ_EXPECT(invariants, Summarise(again, exact) == summary);

  const unsigned body = static_cast<unsigned>(summary.content.size());
  const unsigned cuts[] = {consumed - 1, consumed - 2, consumed - body, consumed - body - 1, consumed - body - 2};
  for (unsigned cut : cuts)
  {
    if (cut <= 5 || cut >= consumed || IsInsideLineFeedReturn(data, size, cut))
      continue;
    CRtspResponse prefix;
    FUZZ_EXPECT(invariants, ParseBytes(prefix, data, cut) == RTSP_RESPONSE_MORE_DATA);
    invariants.Prefix("cut after " + std::to_string(cut) + " bytes");
  }
}

// The deep copy of a complete response holds the same.
inline void CheckClone(CInvariants &invariants, const CRtspResponse &response, const Summary &summary)
{
  std::unique_ptr<CRtspResponse> clone(response.Clone());
  FUZZ_EXPECT(invariants, clone != nullptr);
  if (clone != nullptr)
    FUZZ_EXPECT(invariants, Summarise(summary.result, *clone) == summary);
}

inline std::string Check(const uint8_t *data, size_t size)
{
  CInvariants invariants;
  CRtspResponse response;
  const HRESULT result = ParseBytes(response, data, size);
  const Summary summary = Summarise(result, response);

  // An answer beyond the parser's bounds (a Content-Length above the body limit) is too large.
  FUZZ_EXPECT(invariants, result >= 0 || result == RTSP_RESPONSE_MORE_DATA || result == RTSP_RESPONSE_INVALID_DATA ||
                              result == RTSP_RESPONSE_TOO_LARGE || result == E_OUTOFMEMORY);
  if (size <= 5)
    FUZZ_EXPECT(invariants, result == RTSP_RESPONSE_MORE_DATA);
  if (result == 0)
    FUZZ_EXPECT(invariants, size > 5 && std::memcmp(data, "RTSP/", 5) != 0);
  if (result > 0)
    CheckComplete(invariants, response, result, data, size);
  else
    CheckReset(invariants, response);
  if (result > 0 && invariants.Holds())
  {
    CheckClone(invariants, response, summary);
    CheckPrefixes(invariants, summary, data, size);
  }

  // The same object given another response first, and the same object given the input again.
  CRtspResponse reused;
  ParseBytes(reused, reinterpret_cast<const uint8_t *>(kEarlierResponse), sizeof(kEarlierResponse) - 1);
  const HRESULT afterOther = ParseBytes(reused, data, size);
  FUZZ_EXPECT(invariants, Summarise(afterOther, reused) == summary);
  const HRESULT repeated = ParseBytes(response, data, size);
  FUZZ_EXPECT(invariants, Summarise(repeated, response) == summary);
  return invariants.Failure();
}
} // namespace rtspresponse
} // namespace fuzzchecks
