#include "auth/AuthenticationChallenge.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
std::wstring Text(const wchar_t *text)
{
  return (text == nullptr) ? L"<null>" : text;
}

TEST(AuthenticationChallengeTest, ReadsSeveralChallengesOfOneHeaderWithQuotedCommasAndEscapes)
{
  CAuthenticationChallengeCollection challenges;
  const unsigned added = challenges.AddChallenges(
      L"Digest realm=\"cam, front\", qop=\"auth,auth-int\", nonce=\"n\\\"1\", opaque=\"op\", algorithm=MD5, "
      L"stale=TRUE, Basic realm=\"basic realm\"");
  ASSERT_EQ(2u, added);
  ASSERT_EQ(2u, challenges.Count());

  const CAuthenticationChallenge *digest = challenges.ItemAt(0);
  EXPECT_EQ(AUTHENTICATION_SCHEME_DIGEST, digest->GetSchemeKind());
  EXPECT_EQ(L"cam, front", Text(digest->GetRealm()));
  EXPECT_EQ(L"n\"1", Text(digest->GetNonce()));
  EXPECT_EQ(L"op", Text(digest->GetOpaque()));
  EXPECT_EQ(DIGEST_QOP_AUTH | DIGEST_QOP_AUTH_INT, digest->GetQopFlags());
  EXPECT_EQ(DIGEST_ALGORITHM_MD5, digest->GetAlgorithmKind());
  EXPECT_TRUE(digest->IsStale());

  const CAuthenticationChallenge *basic = challenges.ItemAt(1);
  EXPECT_EQ(L"Basic", Text(basic->GetScheme()));
  EXPECT_EQ(L"basic realm", Text(basic->GetRealm()));
  EXPECT_FALSE(basic->IsStale());
  EXPECT_EQ(L"Digest, Basic", Text(CWideString(challenges.GetSchemeList())));
}

TEST(AuthenticationChallengeTest, ToleratesUnquotedValuesToken68AndStrayText)
{
  CAuthenticationChallengeCollection challenges;
  // A nonce with "/" and "=" unquoted, a token68 scheme, a parameter before any scheme, empty
  // list elements and a challenge without comma before it.
  EXPECT_EQ(3u, challenges.AddChallenges(L"x=1, ,Digest nonce=ab/c==, realm=r Negotiate YWJj==,, NTLM"));
  ASSERT_EQ(3u, challenges.Count());
  EXPECT_EQ(L"ab/c==", Text(challenges.ItemAt(0)->GetNonce()));
  EXPECT_EQ(L"r", Text(challenges.ItemAt(0)->GetRealm()));
  EXPECT_EQ(L"Negotiate", Text(challenges.ItemAt(1)->GetScheme()));
  EXPECT_EQ(L"YWJj==", Text(challenges.ItemAt(1)->GetParameter(L"")));
  EXPECT_EQ(L"NTLM", Text(challenges.ItemAt(2)->GetScheme()));

  // An unterminated quoted string runs to the end of the value instead of reading past it.
  CAuthenticationChallengeCollection broken;
  EXPECT_EQ(1u, broken.AddChallenges(L"Digest nonce=\"x\", realm=\"open, stale=true"));
  EXPECT_EQ(L"open, stale=true", Text(broken.ItemAt(0)->GetRealm()));
  EXPECT_FALSE(broken.ItemAt(0)->IsStale());
  EXPECT_EQ(0u, broken.AddChallenges(L""));
  EXPECT_EQ(0u, broken.AddChallenges(nullptr));
}

// Which challenge of an answer (its headers given one by one) the client answers.
struct ChoiceCase
{
  const char *name;
  std::vector<const wchar_t *> headers;
  int chosen;  // index in the collection, -1 for none
};

void PrintTo(const ChoiceCase &row, std::ostream *out)
{
  *out << row.name;
}

const ChoiceCase kChoiceCases[] = {
    {"basic_only", {L"Basic realm=\"r\""}, 0},
    {"digest_beats_basic_in_either_order", {L"Basic realm=\"r\"", L"Digest realm=\"r\", nonce=\"n\""}, 1},
    {"sha256_beats_md5", {L"Digest realm=\"r\", nonce=\"n\", algorithm=MD5, Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"}, 1},
    {"sha256_sess_counts_as_sha256", {L"Digest nonce=\"n\", algorithm=SHA-256-sess, Digest nonce=\"n\""}, 0},
    {"first_of_equals", {L"Digest nonce=\"a\"", L"Digest nonce=\"b\", algorithm=md5"}, 0},
    {"unknown_algorithm_skipped", {L"Digest nonce=\"n\", algorithm=SHA-512-256", L"Basic realm=\"r\""}, 1},
    {"unknown_qop_only_skipped", {L"Digest nonce=\"n\", qop=\"auth-conf\", Basic realm=\"r\""}, 1},
    {"digest_without_nonce_skipped", {L"Digest realm=\"r\"", L"Basic realm=\"r\""}, 1},
    {"unknown_schemes_only", {L"Negotiate, NTLM"}, -1},
    {"nothing", {}, -1},
};

class ChallengeChoiceTest : public ::testing::TestWithParam<ChoiceCase>
{
};

TEST_P(ChallengeChoiceTest, PicksTheStrongestAnswerableChallenge)
{
  const ChoiceCase &row = GetParam();
  CAuthenticationChallengeCollection challenges;
  for (const wchar_t *header : row.headers)
    challenges.AddChallenges(header);
  const CAuthenticationChallenge *expected = (row.chosen < 0) ? nullptr : challenges.ItemAt(static_cast<unsigned>(row.chosen));
  EXPECT_EQ(expected, challenges.GetStrongest());
}

INSTANTIATE_TEST_SUITE_P(Choices, ChallengeChoiceTest, ::testing::ValuesIn(kChoiceCases),
                         [](const ::testing::TestParamInfo<ChoiceCase> &info) { return std::string(info.param.name); });

TEST(AuthenticationChallengeTest, CloneCopiesSchemeAndParameters)
{
  CAuthenticationChallengeCollection challenges;
  ASSERT_EQ(1u, challenges.AddChallenges(L"Digest realm=\"r\", nonce=\"n\", opaque=\"o\""));
  CAuthenticationChallengeCollection copies;
  ASSERT_TRUE(copies.AppendCopies(&challenges));
  challenges.Clear();
  ASSERT_EQ(1u, copies.Count());
  EXPECT_EQ(L"Digest", Text(copies.ItemAt(0)->GetScheme()));
  EXPECT_EQ(L"o", Text(copies.ItemAt(0)->GetOpaque()));
  EXPECT_EQ(3u, copies.ItemAt(0)->GetParameters()->Count());
}
} // namespace
