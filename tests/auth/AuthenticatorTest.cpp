#include "auth/Authenticator.h"

#include "common/StringHelpers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
std::wstring Text(const wchar_t *text)
{
  return (text == nullptr) ? L"<null>" : text;
}

std::wstring Authorization(CAuthenticator &authenticator, const wchar_t *method, const wchar_t *uri)
{
  CWideString value(authenticator.GetAuthorization(method, uri));
  return Text(value);
}

// An authenticator holding the credentials and the one challenge of the header.
struct Prepared
{
  CAuthenticator authenticator;
  CAuthenticationChallengeCollection challenges;

  Prepared(const wchar_t *url, const wchar_t *header, const wchar_t *clientNonce)
  {
    CCredentials credentials;
    EXPECT_TRUE(credentials.SetFromUrl(url));
    EXPECT_TRUE(this->authenticator.SetCredentials(&credentials));
    EXPECT_TRUE(this->authenticator.SetClientNonce(clientNonce));
    this->challenges.AddChallenges(header);
    this->authenticator.BeginRequest();
  }
};

// The published examples, and the forms a published example does not show (qop absent, auth-int
// and -sess, userhash), each checked against digests computed independently.
struct DigestCase
{
  const char *name;
  const wchar_t *url;
  const wchar_t *challenge;
  const wchar_t *clientNonce;
  const wchar_t *method;
  const wchar_t *uri;
  unsigned requestsBefore;  // answers given before the one checked (the nonce count moves on)
  const wchar_t *authorization;
};

void PrintTo(const DigestCase &row, std::ostream *out)
{
  *out << row.name;
}

const DigestCase kDigestCases[] = {
    {"rfc2617_example", L"rtsp://Mufasa:Circle%20Of%20Life@host/",
     L"Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", "
     L"opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
     L"0a4f113b", L"GET", L"/dir/index.html", 0,
     L"Digest username=\"Mufasa\", realm=\"testrealm@host.com\", uri=\"/dir/index.html\", "
     L"nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", nc=00000001, cnonce=\"0a4f113b\", qop=auth, "
     L"response=\"6629fae49393a05397450978507c4ef1\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""},
    {"rfc7616_md5", L"rtsp://Mufasa:Circle%20of%20Life@host/",
     L"Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
     L"nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
     L"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", L"GET", L"/dir/index.html", 0,
     L"Digest username=\"Mufasa\", realm=\"http-auth@example.org\", uri=\"/dir/index.html\", algorithm=MD5, "
     L"nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", nc=00000001, "
     L"cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", qop=auth, response=\"8ca523f5e9506fed4657c9700eebdbec\", "
     L"opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""},
    {"rfc7616_sha256", L"rtsp://Mufasa:Circle%20of%20Life@host/",
     L"Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
     L"nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
     L"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ", L"GET", L"/dir/index.html", 0,
     L"Digest username=\"Mufasa\", realm=\"http-auth@example.org\", uri=\"/dir/index.html\", algorithm=SHA-256, "
     L"nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", nc=00000001, "
     L"cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\", qop=auth, "
     L"response=\"753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1\", "
     L"opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""},
    // Without qop: no cnonce and no nonce count on the wire.
    {"qop_absent", L"rtsp://viewer:S3cret!x@127.0.0.1:8554/test",
     L"Digest realm=\"GStreamer RTSP Server\", nonce=\"0123456789abcdef\"", L"unused", L"DESCRIBE",
     L"rtsp://127.0.0.1:8554/test", 0,
     L"Digest username=\"viewer\", realm=\"GStreamer RTSP Server\", uri=\"rtsp://127.0.0.1:8554/test\", "
     L"nonce=\"0123456789abcdef\", response=\"83e31062adadc3c1cd7c35a4c1d39176\""},
    {"auth_int_only", L"rtsp://Mufasa:Circle%20Of%20Life@host/",
     L"Digest realm=\"testrealm@host.com\", qop=\"auth-int\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
     L"0a4f113b", L"GET", L"/dir/index.html", 0,
     L"Digest username=\"Mufasa\", realm=\"testrealm@host.com\", uri=\"/dir/index.html\", "
     L"nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", nc=00000001, cnonce=\"0a4f113b\", qop=auth-int, "
     L"response=\"5e6610ecf9ba3017a4870ad48e3ad30b\""},
    {"md5_sess_second_request", L"rtsp://Mufasa:Circle%20Of%20Life@host/",
     L"Digest realm=\"testrealm@host.com\", qop=auth, algorithm=MD5-sess, nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
     L"0a4f113b", L"GET", L"/dir/index.html", 1,
     L"Digest username=\"Mufasa\", realm=\"testrealm@host.com\", uri=\"/dir/index.html\", algorithm=MD5-sess, "
     L"nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", nc=00000002, cnonce=\"0a4f113b\", qop=auth, "
     L"response=\"d16df0df0d92cef8935129145e21b5e1\""},
    {"userhash", L"rtsp://Mufasa:x@host/",
     L"Digest realm=\"http-auth@example.org\", nonce=\"n\", algorithm=SHA-256, userhash=true", L"c", L"OPTIONS",
     L"*", 0, nullptr},
};

class DigestAuthorizationTest : public ::testing::TestWithParam<DigestCase>
{
};

TEST_P(DigestAuthorizationTest, AuthorizationMatchesTheIndependentComputation)
{
  const DigestCase &row = GetParam();
  Prepared prepared(row.url, row.challenge, row.clientNonce);
  ASSERT_EQ(AUTHENTICATION_RETRY, prepared.authenticator.TakeChallenges(&prepared.challenges));
  EXPECT_EQ(L"Digest", Text(prepared.authenticator.GetSchemeName()));
  for (unsigned i = 0; i < row.requestsBefore; i++)
    Authorization(prepared.authenticator, row.method, row.uri);
  const std::wstring value = Authorization(prepared.authenticator, row.method, row.uri);
  if (row.authorization != nullptr)
  {
    EXPECT_EQ(row.authorization, value);
    return;
  }
  // userhash: the user name goes out as H(user ":" realm).
  EXPECT_NE(std::wstring::npos,
            value.find(L"username=\"a947aad205e80e429958a387394944c6b496301e79f89d35a4cc23b6ee12b5b6\""));
  EXPECT_NE(std::wstring::npos, value.find(L", userhash=true"));
  EXPECT_EQ(std::wstring::npos, value.find(L"Mufasa"));
}

INSTANTIATE_TEST_SUITE_P(Digests, DigestAuthorizationTest, ::testing::ValuesIn(kDigestCases),
                         [](const ::testing::TestParamInfo<DigestCase> &info) { return std::string(info.param.name); });

TEST(AuthenticatorTest, BasicSendsTheDecodedCredentialsInBase64)
{
  Prepared prepared(L"rtsp://Aladdin:open%20sesame@host/", L"Basic realm=\"r\"", nullptr);
  ASSERT_EQ(AUTHENTICATION_RETRY, prepared.authenticator.TakeChallenges(&prepared.challenges));
  EXPECT_EQ(L"Basic", Text(prepared.authenticator.GetSchemeName()));
  EXPECT_EQ(L"Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", Authorization(prepared.authenticator, L"DESCRIBE", L"rtsp://host/"));
  EXPECT_EQ(0u, prepared.authenticator.GetNonceCount());
}

TEST(AuthenticatorTest, EveryLaterRequestCountsTheNonceAndARandomClientNonceIsFresh)
{
  Prepared prepared(L"rtsp://u:p@host/", L"Digest realm=\"r\", nonce=\"n\", qop=\"auth\"", nullptr);
  ASSERT_EQ(AUTHENTICATION_RETRY, prepared.authenticator.TakeChallenges(&prepared.challenges));
  const std::wstring first = Authorization(prepared.authenticator, L"DESCRIBE", L"rtsp://host/");
  const std::wstring second = Authorization(prepared.authenticator, L"SETUP", L"rtsp://host/track1");
  EXPECT_NE(std::wstring::npos, first.find(L"nc=00000001"));
  EXPECT_NE(std::wstring::npos, second.find(L"nc=00000002"));
  EXPECT_NE(std::wstring::npos, second.find(L"uri=\"rtsp://host/track1\""));
  EXPECT_EQ(2u, prepared.authenticator.GetNonceCount());
  const size_t at = first.find(L"cnonce=\"");
  ASSERT_NE(std::wstring::npos, at);
  EXPECT_EQ(32u, first.find(L'"', at + 8) - (at + 8));
}

TEST(AuthenticatorTest, SecondRefusalOfARequestFailsUnlessTheNonceWasStale)
{
  Prepared prepared(L"rtsp://u:wrong@host/", L"Digest realm=\"r\", nonce=\"one\"", L"c");
  CAuthenticator &authenticator = prepared.authenticator;
  ASSERT_EQ(AUTHENTICATION_RETRY, authenticator.TakeChallenges(&prepared.challenges));
  Authorization(authenticator, L"DESCRIBE", L"rtsp://host/");

  // The server renews the nonce: retried once with the new nonce and its count from 1.
  CAuthenticationChallengeCollection stale;
  stale.AddChallenges(L"Digest realm=\"r\", nonce=\"two\", stale=true");
  ASSERT_EQ(AUTHENTICATION_RETRY, authenticator.TakeChallenges(&stale));
  const std::wstring renewed = Authorization(authenticator, L"DESCRIBE", L"rtsp://host/");
  EXPECT_NE(std::wstring::npos, renewed.find(L"nonce=\"two\""));
  EXPECT_EQ(1u, authenticator.GetNonceCount());

  // A second stale answer for the same request is no longer believed.
  EXPECT_EQ(AUTHENTICATION_FAILED, authenticator.TakeChallenges(&stale));

  // A later request may renew its nonce again; a plain refusal after credentials is final.
  authenticator.BeginRequest();
  Authorization(authenticator, L"SETUP", L"rtsp://host/t");
  ASSERT_EQ(AUTHENTICATION_RETRY, authenticator.TakeChallenges(&stale));
  authenticator.BeginRequest();
  Authorization(authenticator, L"PLAY", L"rtsp://host/");
  EXPECT_EQ(AUTHENTICATION_FAILED, authenticator.TakeChallenges(&prepared.challenges));
  EXPECT_EQ(L"Digest", Text(authenticator.GetSchemeName()));
}

TEST(AuthenticatorTest, WithoutCredentialsOrAnswerableSchemeTheAnswerSaysWhy)
{
  CAuthenticator authenticator;
  CAuthenticationChallengeCollection challenges;
  challenges.AddChallenges(L"Basic realm=\"r\", Digest realm=\"r\", nonce=\"n\"");
  authenticator.BeginRequest();
  EXPECT_EQ(AUTHENTICATION_NO_CREDENTIALS, authenticator.TakeChallenges(&challenges));
  EXPECT_EQ(L"Digest", Text(authenticator.GetSchemeName()));
  EXPECT_FALSE(authenticator.IsActive());
  EXPECT_EQ(nullptr, CWideString(authenticator.GetAuthorization(L"DESCRIBE", L"rtsp://host/")).Get());

  CCredentials credentials;
  ASSERT_TRUE(credentials.SetFromUrl(L"rtsp://u:p@host/"));
  ASSERT_TRUE(authenticator.SetCredentials(&credentials));
  CAuthenticationChallengeCollection unknown;
  unknown.AddChallenges(L"NTLM, Negotiate");
  EXPECT_EQ(AUTHENTICATION_UNSUPPORTED, authenticator.TakeChallenges(&unknown));
  EXPECT_EQ(AUTHENTICATION_UNSUPPORTED, authenticator.TakeChallenges(nullptr));

  // A new connection (a redirect) starts without Authorization but keeps the credentials.
  ASSERT_EQ(AUTHENTICATION_RETRY, authenticator.TakeChallenges(&challenges));
  EXPECT_TRUE(authenticator.IsActive());
  authenticator.ClearChallenge();
  EXPECT_FALSE(authenticator.IsActive());
  EXPECT_TRUE(authenticator.HasCredentials());
}
} // namespace
