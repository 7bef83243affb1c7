/*
 * Covers the RTSP headers that take part in authentication, in both directions. A 401 answer is
 * parsed and cloned, and its challenges are gathered from the typed headers into one collection
 * that names the strongest. On the request side, User-Agent and Authorization headers are added to
 * a DESCRIBE, and the exact text is compared after cloning and after a replacement. The last test
 * checks which values the header setters refuse.
 */
#include "RtspTestHelpers.h"

#include "rtsp/RtspAuthorizationRequestHeader.h"
#include "rtsp/RtspDescribeRequest.h"
#include "rtsp/RtspUserAgentRequestHeader.h"
#include "rtsp/RtspWwwAuthenticateResponseHeader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

using rtsptest::ParseExact;
using rtsptest::Text;

namespace
{
// Every WWW-Authenticate header of the answer becomes a typed header with its own challenges; one
// without any challenge stays a plain header. Copies of the answer keep the challenges.
TEST(RtspAuthenticationHeaderTest, UnauthorizedAnswerKeepsTheChallengesOfEachHeader)
{
  // The second header holds two Digest challenges in one comma-separated line, so the parser has
  // to tell a new scheme from another parameter. Its name is in lower case and must still be
  // recognised.
  const std::string answer = "RTSP/1.0 401 Unauthorized\r\n"
                             "CSeq: 2\r\n"
                             "WWW-Authenticate: Basic realm=\"cam\"\r\n"
                             "www-authenticate: Digest realm=\"cam\", nonce=\"abc\", qop=\"auth\", "
                             "Digest realm=\"cam\", nonce=\"def\", algorithm=SHA-256\r\n"
                             "WWW-Authenticate:   \r\n"
                             "\r\n";
  CRtspResponse parsed;
  ASSERT_EQ(static_cast<HRESULT>(answer.size()), ParseExact(parsed, answer));
  std::unique_ptr<CRtspResponse> response(parsed.Clone());
  ASSERT_NE(nullptr, response);
  // Overwrites the source after cloning. If the clone shared headers or challenges with it, the
  // checks below would no longer find the 401 content. The text is 28 octets long: 17 + 9 + 2.
  parsed.Parse(reinterpret_cast<const unsigned char *>("RTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n"), 28);

  const CRtspResponseHeaderCollection *headers = response->GetResponseHeaders();
  CAuthenticationChallengeCollection all;
  unsigned typed = 0;
  for (unsigned i = 0; i < headers->Count(); i++)
  {
    const auto *header = dynamic_cast<const CRtspWwwAuthenticateResponseHeader *>(headers->ItemAt(i));
    if (header == nullptr)
      continue;
    EXPECT_TRUE(header->IsResponseHeaderType(L"WWW-Authenticate"));
    typed++;
    // Copies are appended in header order, so the indexes below are Basic, then nonce abc, then
    // nonce def.
    ASSERT_TRUE(all.AppendCopies(header->GetChallenges()));
  }
  EXPECT_EQ(2u, typed);
  ASSERT_EQ(3u, all.Count());
  EXPECT_EQ(L"Basic", Text(all.ItemAt(0)->GetScheme()));
  EXPECT_EQ(L"abc", Text(all.ItemAt(1)->GetNonce()));
  // Compares pointers: the result is the collection's own element. The SHA-256 challenge wins over
  // Basic and over the Digest without an algorithm.
  EXPECT_EQ(all.ItemAt(2), all.GetStrongest());
  const CRtspResponseHeader *empty = headers->ItemAt(headers->Count() - 1);
  // An exact type check, since a typed header could be reached through the same base pointer.
  EXPECT_EQ(typeid(CRtspResponseHeader), typeid(*empty));
}

// The new request headers follow the family's rule: the header added last is written first.
TEST(RtspAuthenticationHeaderTest, RequestHeadersGoOnTheWireInReverseOrderOfAddition)
{
  CRtspDescribeRequest request;
  request.SetUri(L"rtsp://host/s");
  request.SetSequenceNumber(2);
  auto userAgent = std::make_unique<CRtspUserAgentRequestHeader>();
  ASSERT_TRUE(userAgent->SetUserAgent(L"Velmora_Protocol_Rtsp/1.0"));
  ASSERT_TRUE(request.GetRequestHeaders()->Add(userAgent.release()));
  auto authorization = std::make_unique<CRtspAuthorizationRequestHeader>();
  ASSERT_TRUE(authorization->SetAuthorization(L"Basic dTpw"));
  ASSERT_TRUE(request.GetRequestHeaders()->Add(authorization.release()));

  // The text is taken from the clone, so copying has to preserve the order of the headers.
  std::unique_ptr<CRtspRequest> copy(request.Clone());
  ASSERT_NE(nullptr, copy);
  // Accept and Cseq were there before the two added headers, which is why they come last.
  EXPECT_EQ(L"DESCRIBE rtsp://host/s RTSP/1.0\r\nAuthorization: Basic dTpw\r\nUser-Agent: Velmora_Protocol_Rtsp/1.0\r\n"
            L"Accept: application/sdp\r\nCseq: 2\r\n\r\n",
            Text(copy->GetRequest()));

  // Replacing the Authorization of a repeated request keeps one header, now written first.
  auto renewed = std::make_unique<CRtspAuthorizationRequestHeader>();
  ASSERT_TRUE(renewed->SetAuthorization(L"Digest username=\"u\""));
  ASSERT_TRUE(copy->GetRequestHeaders()->Replace(L"Authorization", &kMatchCase, renewed.release()));
  EXPECT_EQ(L"DESCRIBE rtsp://host/s RTSP/1.0\r\nAuthorization: Digest username=\"u\"\r\n"
            L"User-Agent: Velmora_Protocol_Rtsp/1.0\r\nAccept: application/sdp\r\nCseq: 2\r\n\r\n",
            Text(copy->GetRequest()));
}

TEST(RtspAuthenticationHeaderTest, ValuesThatWouldStartAnotherHeaderLineAreRefused)
{
  CRtspUserAgentRequestHeader userAgent;
  // A line break inside the value would end the User-Agent line and turn the rest into a header of
  // its own.
  EXPECT_FALSE(userAgent.SetUserAgent(L"agent\r\nInjected: 1"));
  EXPECT_EQ(nullptr, userAgent.GetUserAgent());
  EXPECT_TRUE(userAgent.SetUserAgent(L"agent\t(tab kept)"));
  CRtspAuthorizationRequestHeader authorization;
  // A single line feed at the very end is enough for a refusal.
  EXPECT_FALSE(authorization.SetAuthorization(L"Basic x\n"));
  // Null is accepted and means no value; such a header yields no text at all.
  EXPECT_TRUE(authorization.SetAuthorization(nullptr));
  EXPECT_EQ(nullptr, authorization.GetRequestHeader());
}
} // namespace
