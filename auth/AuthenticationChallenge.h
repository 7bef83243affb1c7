#pragma once

// One challenge of a "WWW-Authenticate" answer: the scheme and its parameters ("Digest
// realm=..., nonce=..."), and the collection of every challenge an answer offers. One header may
// carry several challenges, and an answer several headers; the client answers the strongest one
// it supports (Digest with SHA-256, then Digest with MD5, then Basic).

#include "common/ParameterCollection.h"

// The schemes the client knows.
constexpr unsigned AUTHENTICATION_SCHEME_UNKNOWN = 0;
constexpr unsigned AUTHENTICATION_SCHEME_BASIC = 1;
constexpr unsigned AUTHENTICATION_SCHEME_DIGEST = 2;

// The Digest algorithms; no "algorithm" parameter means MD5.
constexpr unsigned DIGEST_ALGORITHM_UNKNOWN = 0;
constexpr unsigned DIGEST_ALGORITHM_MD5 = 1;
constexpr unsigned DIGEST_ALGORITHM_MD5_SESS = 2;
constexpr unsigned DIGEST_ALGORITHM_SHA256 = 3;
constexpr unsigned DIGEST_ALGORITHM_SHA256_SESS = 4;

// The qualities of protection a Digest challenge offers (flag bits of its "qop" list).
constexpr unsigned DIGEST_QOP_AUTH = 0x1;
constexpr unsigned DIGEST_QOP_AUTH_INT = 0x2;
constexpr unsigned DIGEST_QOP_OTHER = 0x4;

// How strongly a challenge can be answered; 0 means the client cannot answer it.
constexpr unsigned AUTHENTICATION_STRENGTH_NONE = 0;
constexpr unsigned AUTHENTICATION_STRENGTH_BASIC = 1;
constexpr unsigned AUTHENTICATION_STRENGTH_DIGEST_MD5 = 2;
constexpr unsigned AUTHENTICATION_STRENGTH_DIGEST_SHA256 = 3;

class CAuthenticationChallenge
{
public:
  CAuthenticationChallenge() = default;
  CAuthenticationChallenge(const CAuthenticationChallenge &) = delete;
  CAuthenticationChallenge &operator=(const CAuthenticationChallenge &) = delete;
  virtual ~CAuthenticationChallenge();

  // The scheme as received ("Digest"), or null.
  virtual const wchar_t *GetScheme() const;
  virtual unsigned GetSchemeKind() const;
  // The value of a parameter (quotes removed, escapes resolved), the name compared ignoring
  // case; null when the challenge has none of that name.
  virtual const wchar_t *GetParameter(const wchar_t *name) const;
  virtual const CParameterCollection *GetParameters() const;
  virtual const wchar_t *GetRealm() const;
  virtual const wchar_t *GetNonce() const;
  virtual const wchar_t *GetOpaque() const;
  // The "algorithm" parameter as received, or null.
  virtual const wchar_t *GetAlgorithm() const;
  virtual unsigned GetAlgorithmKind() const;
  // The DIGEST_QOP_* bits of the "qop" list; 0 without one.
  virtual unsigned GetQopFlags() const;
  // "stale=true": the nonce expired, the credentials were right.
  virtual bool IsStale() const;
  // "userhash=true": the user name is sent hashed.
  virtual bool IsUserHash() const;
  // An AUTHENTICATION_STRENGTH_* value: what the client can make of this challenge.
  virtual unsigned GetStrength() const;

  virtual bool SetScheme(const wchar_t *scheme);
  // Appends a parameter; a repeated name keeps its first value.
  virtual bool AddParameter(const wchar_t *name, const wchar_t *value);

  virtual CAuthenticationChallenge *Clone() const;
  virtual bool CloneInternal(CAuthenticationChallenge *target) const;
  virtual CAuthenticationChallenge *CreateChallenge() const;

protected:
  wchar_t *scheme = nullptr;
  CParameterCollection parameters;
};

class CAuthenticationChallengeCollection : public CCollection<CAuthenticationChallenge>
{
public:
  CAuthenticationChallengeCollection() = default;
  ~CAuthenticationChallengeCollection() override;

  CAuthenticationChallenge *CloneItem(CAuthenticationChallenge *item) const override;

  // Reads the value of one "WWW-Authenticate" header and appends its challenges: comma-separated,
  // each a scheme followed by parameters (token or quoted-string values) or by one token68.
  // A token68 is kept as the parameter with the empty name. Parameters before the first scheme
  // and stray characters are skipped. Answers the number of
  // challenges appended (0 when the value holds none, or a copy failed).
  virtual unsigned AddChallenges(const wchar_t *value);

  // The challenge with the highest strength (the first of equals); null when none can be answered.
  virtual const CAuthenticationChallenge *GetStrongest() const;
  // The schemes offered, as received, joined by ", " ("NTLM, Negotiate"); null for none.
  virtual wchar_t *GetSchemeList() const;
};
