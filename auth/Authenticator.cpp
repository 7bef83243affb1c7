/*
 * Decides how to react to a 401 and builds the Authorization value for Basic or Digest.
 * TakeChallenges selects a challenge and AdoptChallenge stores a copy of it; GetAuthorization then
 * answers that copy for each request until ClearChallenge drops it. The nonce count and client
 * nonce belong to the held server nonce and outlive single requests, while sentWithAuthorization
 * and staleRenewed cover one request. BeginRequest must therefore come before each new request,
 * but not before a repetition, or a refusal would not be recognised.
 */
#include "auth/Authenticator.h"

#include "auth/Base64.h"
#include "auth/Md5Hash.h"
#include "auth/Sha256Hash.h"
#include "common/StringHelpers.h"
#include "platform/Guid.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace
{
// The text as UTF-8 bytes; false when it cannot be converted.
bool ToUtf8(const wchar_t *text, std::string &bytes)
{
  // Null is treated as empty text, so a challenge without a realm is hashed and answered with an
  // empty one.
  CNarrowString narrow(WideToNarrow(text == nullptr ? L"" : text));
  if (narrow == nullptr)
    return false;
  bytes.assign(narrow.Get());
  return true;
}

// A quoted-string: quotes and backslashes escaped.
std::string Quote(const std::string &text)
{
  std::string quoted = "\"";
  for (const char c : text)
  {
    if (c == '"' || c == '\\')
      quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void Wipe(std::string &text)
{
  // Writing through a volatile pointer keeps the compiler from dropping stores to a string that is
  // not read again.
  volatile char *p = text.data();
  for (size_t i = 0; i < text.size(); i++)
    p[i] = '\0';
}

// Every value other than the two SHA-256 ones gets MD5, even an unknown one. GetStrength rates
// unknown algorithms as NONE, so GetStrongest does not offer such a challenge.
std::unique_ptr<CHashAlgorithm> CreateHash(unsigned algorithm)
{
  if (algorithm == DIGEST_ALGORITHM_SHA256 || algorithm == DIGEST_ALGORITHM_SHA256_SESS)
    return std::make_unique<CSha256Hash>();
  return std::make_unique<CMd5Hash>();
}

wchar_t *ToWide(const std::string &text)
{
  return NarrowToWide(text.c_str());
}
} // namespace

CAuthenticator::~CAuthenticator()
{
  DeleteAndClear(this->challenge);
  FreeAndClear(this->clientNonce);
  FreeAndClear(this->fixedClientNonce);
}

bool CAuthenticator::SetCredentials(const CCredentials *credentials)
{
  // An answer built for the former user says nothing about the new one, so the challenge and the
  // per-request flags go too.
  this->ClearChallenge();
  if (credentials == nullptr)
  {
    this->credentials.Clear();
    return true;
  }
  return credentials->CopyTo(&this->credentials);
}

bool CAuthenticator::HasCredentials() const
{
  return this->credentials.IsSet();
}

const CCredentials *CAuthenticator::GetCredentials() const
{
  return &this->credentials;
}

// The scheme kind and the fixed client nonce stay, so GetSchemeName can still name the last scheme
// afterwards.
void CAuthenticator::ClearChallenge()
{
  DeleteAndClear(this->challenge);
  FreeAndClear(this->clientNonce);
  this->nonceCount = 0;
  this->sentWithAuthorization = false;
  this->staleRenewed = false;
}

// The challenge and its nonce count are kept, so the next request can carry Authorization at once,
// without another 401.
void CAuthenticator::BeginRequest()
{
  this->sentWithAuthorization = false;
  this->staleRenewed = false;
}

int CAuthenticator::TakeChallenges(const CAuthenticationChallengeCollection *challenges)
{
  const CAuthenticationChallenge *strongest = (challenges == nullptr) ? nullptr : challenges->GetStrongest();
  if (strongest == nullptr)
    return AUTHENTICATION_UNSUPPORTED;
  // Set before the credentials are checked, so that GetSchemeName can tell which scheme asked for
  // them. After a refusal the old kind is kept, because the stale test below needs the scheme that
  // was actually sent.
  if (!this->sentWithAuthorization)
    this->schemeKind = strongest->GetSchemeKind();
  if (!this->HasCredentials())
    return AUTHENTICATION_NO_CREDENTIALS;

  if (this->sentWithAuthorization)
  {
    // Refused once with credentials: only a stale Digest nonce earns another try, once.
    const bool stale = this->schemeKind == AUTHENTICATION_SCHEME_DIGEST &&
                       strongest->GetSchemeKind() == AUTHENTICATION_SCHEME_DIGEST && strongest->IsStale();
    // Traced for one request: the first 401 adopts a challenge and retries; a second with
    // stale=true sets staleRenewed and retries; a third fails even if it says stale again.
    if (!stale || this->staleRenewed)
      return AUTHENTICATION_FAILED;
    this->staleRenewed = true;
  }
  return this->AdoptChallenge(strongest) ? AUTHENTICATION_RETRY : AUTHENTICATION_FAILED;
}

bool CAuthenticator::AdoptChallenge(const CAuthenticationChallenge *offered)
{
  // Compared before the held challenge is deleted below. Basic has no nonce to compare, so it
  // normally counts as new.
  const bool sameNonce = this->challenge != nullptr && offered->GetNonce() != nullptr &&
                         this->challenge->GetNonce() != nullptr &&
                         CompareStrings(this->challenge->GetNonce(), offered->GetNonce()) == 0;
  // The copy is made before the old challenge is deleted, so a failed copy leaves the held one in
  // place.
  CAuthenticationChallenge *copy = offered->Clone();
  if (copy == nullptr)
    return false;
  DeleteAndClear(this->challenge);
  this->challenge = copy;
  this->schemeKind = copy->GetSchemeKind();
  // The server may expect nc to rise for a nonce it has seen, so the count and client nonce go on
  // when the same nonce is offered again.
  if (sameNonce)
    return true;
  // A new nonce: its count starts again, with a new client nonce.
  this->nonceCount = 0;
  return this->NewClientNonce();
}

bool CAuthenticator::NewClientNonce()
{
  FreeAndClear(this->clientNonce);
  if (this->fixedClientNonce != nullptr)
  {
    this->clientNonce = DuplicateString(this->fixedClientNonce);
    return this->clientNonce != nullptr;
  }
  GUID random = {};
  if (CoCreateGuid(&random) != S_OK)
    return false;
  // The GUID is printed without dashes: 8 + 4 + 4 + 8 * 2 = 32 hex digits.
  this->clientNonce = AllocFormatted(L"%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", random.Data1, random.Data2,
                                     random.Data3, random.Data4[0], random.Data4[1], random.Data4[2], random.Data4[3],
                                     random.Data4[4], random.Data4[5], random.Data4[6], random.Data4[7]);
  return this->clientNonce != nullptr;
}

bool CAuthenticator::IsActive() const
{
  return this->challenge != nullptr;
}

const CAuthenticationChallenge *CAuthenticator::GetChallenge() const
{
  return this->challenge;
}

const wchar_t *CAuthenticator::GetSchemeName() const
{
  switch (this->schemeKind)
  {
  case AUTHENTICATION_SCHEME_BASIC:
    return L"Basic";
  case AUTHENTICATION_SCHEME_DIGEST:
    return L"Digest";
  default:
    return nullptr;
  }
}

wchar_t *CAuthenticator::GetAuthorization(const wchar_t *method, const wchar_t *uri)
{
  if (this->challenge == nullptr || method == nullptr || uri == nullptr)
    return nullptr;
  try
  {
    std::string user, password;
    if (!ToUtf8(this->credentials.GetUserName(), user) || !ToUtf8(this->credentials.GetPassword(), password))
      return nullptr;
    wchar_t *value = nullptr;
    if (this->challenge->GetSchemeKind() == AUTHENTICATION_SCHEME_BASIC)
    {
      std::string pair = user + ":" + password;
      std::string encoded = EncodeBase64(pair);
      value = ToWide("Basic " + encoded);
      Wipe(pair);
      Wipe(encoded);
    }
    else
      value = this->GetDigestAuthorization(method, uri, user, password);
    Wipe(password);
    // Set only once a value exists, so a 401 to a request sent without Authorization is not taken
    // as a refusal of the credentials.
    if (value != nullptr)
      this->sentWithAuthorization = true;
    return value;
  }
  catch (const std::bad_alloc &)
  {
    return nullptr;
  }
}

wchar_t *CAuthenticator::GetDigestAuthorization(const wchar_t *method, const wchar_t *uri, const std::string &user,
                                                const std::string &password)
{
  std::string methodText, uriText, realm, nonce, clientNonceText;
  if (!ToUtf8(method, methodText) || !ToUtf8(uri, uriText) || !ToUtf8(this->challenge->GetRealm(), realm) ||
      !ToUtf8(this->challenge->GetNonce(), nonce) || !ToUtf8(this->clientNonce, clientNonceText))
    return nullptr;
  const unsigned algorithm = this->challenge->GetAlgorithmKind();
  const unsigned qopFlags = this->challenge->GetQopFlags();
  // Plain auth wins when both are offered; null selects the older response form without nc and
  // cnonce.
  const char *qop = (qopFlags & DIGEST_QOP_AUTH) ? "auth" : (qopFlags & DIGEST_QOP_AUTH_INT) ? "auth-int" : nullptr;
  std::unique_ptr<CHashAlgorithm> hash = CreateHash(algorithm);

  // Counted before use, so the first answer to a nonce sends nc=00000001.
  this->nonceCount++;
  // Eight hex digits and the terminator; a 32-bit count always fits.
  char nonceCountText[9];
  std::snprintf(nonceCountText, sizeof(nonceCountText), "%08x", this->nonceCount);

  std::string secret = user + ":" + realm + ":" + password;
  std::string ha1 = hash->ComputeHex(secret);
  Wipe(secret);
  // The session variants hash the first result again with both nonces, which ties the key to this
  // nonce pair.
  if (algorithm == DIGEST_ALGORITHM_MD5_SESS || algorithm == DIGEST_ALGORITHM_SHA256_SESS)
    ha1 = hash->ComputeHex(ha1 + ":" + nonce + ":" + clientNonceText);
  std::string a2 = methodText + ":" + uriText;
  // Requests carry no body: auth-int protects the empty one.
  if (qop != nullptr && std::string(qop) == "auth-int")
    a2 += ":" + hash->ComputeHex("");
  const std::string ha2 = hash->ComputeHex(a2);
  // The fields and their order must match what the server hashes. The nc, cnonce and qop used here
  // are the same texts that go into the header below.
  const std::string response =
      (qop == nullptr) ? hash->ComputeHex(ha1 + ":" + nonce + ":" + ha2)
                       : hash->ComputeHex(ha1 + ":" + nonce + ":" + nonceCountText + ":" + clientNonceText + ":" + qop + ":" + ha2);
  Wipe(ha1);

  // Only the name that is sent gets hashed; the secret above still uses the plain user name.
  const std::string userName = this->challenge->IsUserHash() ? hash->ComputeHex(user + ":" + realm) : user;
  std::string value = "Digest username=" + Quote(userName) + ", realm=" + Quote(realm) + ", uri=" + Quote(uriText);
  std::string algorithmText;
  // Sent back in the server's own spelling, and left out when the challenge named no algorithm.
  if (this->challenge->GetAlgorithm() != nullptr && ToUtf8(this->challenge->GetAlgorithm(), algorithmText))
    value += ", algorithm=" + algorithmText;
  value += ", nonce=" + Quote(nonce);
  if (qop != nullptr)
    value += std::string(", nc=") + nonceCountText + ", cnonce=" + Quote(clientNonceText) + ", qop=" + qop;
  value += ", response=" + Quote(response);
  std::string opaque;
  if (this->challenge->GetOpaque() != nullptr && ToUtf8(this->challenge->GetOpaque(), opaque))
    value += ", opaque=" + Quote(opaque);
  if (this->challenge->IsUserHash())
    value += ", userhash=true";
  return ToWide(value);
}

unsigned CAuthenticator::GetNonceCount() const
{
  return this->nonceCount;
}

bool CAuthenticator::SetClientNonce(const wchar_t *clientNonce)
{
  FreeAndClear(this->fixedClientNonce);
  this->fixedClientNonce = DuplicateString(clientNonce);
  if (clientNonce != nullptr && this->fixedClientNonce == nullptr)
    return false;
  // With a challenge held, the client nonce is replaced at once; otherwise AdoptChallenge picks up
  // the fixed one later.
  return this->challenge == nullptr || this->NewClientNonce();
}
