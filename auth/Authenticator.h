#pragma once

// The client side of HTTP-style authentication as RTSP uses it: on a 401 answer it picks the
// strongest challenge it can answer (Digest with SHA-256, then Digest with MD5, then Basic), and
// from then on gives the "Authorization" value of every request of the session. Digest answers
// count their nonces (nc) and honour qop and opaque; a challenge that says the nonce is stale is
// taken without counting as a refusal of the credentials.
//
// The decision per 401 is kept here so that the exchange only follows it: a request is sent at
// most once with the credentials refused (plus once more for a stale nonce).

#include "auth/AuthenticationChallenge.h"
#include "auth/Credentials.h"

#include <string>

// What TakeChallenges decided.
constexpr int AUTHENTICATION_RETRY = 0;           // send the request again with Authorization
constexpr int AUTHENTICATION_NO_CREDENTIALS = 1;  // the server asks for credentials the URL lacks
constexpr int AUTHENTICATION_UNSUPPORTED = 2;     // no offered scheme can be answered
constexpr int AUTHENTICATION_FAILED = 3;          // the credentials were sent and refused

class CAuthenticator
{
public:
  CAuthenticator() = default;
  CAuthenticator(const CAuthenticator &) = delete;
  CAuthenticator &operator=(const CAuthenticator &) = delete;
  virtual ~CAuthenticator();

  // Copies of the credentials (null clears them, and the challenge with them).
  virtual bool SetCredentials(const CCredentials *credentials);
  virtual bool HasCredentials() const;
  virtual const CCredentials *GetCredentials() const;
  // Forgets the challenge (a new connection starts without Authorization); keeps the credentials.
  virtual void ClearChallenge();

  // A new request begins (not a repetition of one): its counts of tries start again.
  virtual void BeginRequest();
  // Decides what a 401 answer with these challenges leads to (AUTHENTICATION_*). On
  // AUTHENTICATION_RETRY the chosen challenge is held and GetAuthorization answers it.
  virtual int TakeChallenges(const CAuthenticationChallengeCollection *challenges);

  // A challenge is held: every request carries Authorization.
  virtual bool IsActive() const;
  virtual const CAuthenticationChallenge *GetChallenge() const;
  // "Basic" or "Digest" for the held challenge, else for the strongest of the last challenges
  // taken; null when there was none.
  virtual const wchar_t *GetSchemeName() const;

  // The "Authorization" value for a request (a new block for the caller), null when no challenge
  // is held or building fails. The uri is the Request-URI of that request. A Digest answer uses
  // the next nonce count.
  virtual wchar_t *GetAuthorization(const wchar_t *method, const wchar_t *uri);
  // The nonce count of the last Digest answer (0 before the first for the held nonce).
  virtual unsigned GetNonceCount() const;

  // A fixed client nonce instead of a random one per server nonce (null: random again).
  virtual bool SetClientNonce(const wchar_t *clientNonce);

protected:
  bool AdoptChallenge(const CAuthenticationChallenge *challenge);
  bool NewClientNonce();
  wchar_t *GetDigestAuthorization(const wchar_t *method, const wchar_t *uri, const std::string &user,
                                  const std::string &password);

  CCredentials credentials;
  CAuthenticationChallenge *challenge = nullptr;
  unsigned schemeKind = AUTHENTICATION_SCHEME_UNKNOWN;
  unsigned nonceCount = 0;
  wchar_t *clientNonce = nullptr;
  wchar_t *fixedClientNonce = nullptr;
  // Per request: Authorization went out with it; a stale nonce was already renewed for it.
  bool sentWithAuthorization = false;
  bool staleRenewed = false;
};
