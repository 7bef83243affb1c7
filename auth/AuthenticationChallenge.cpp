/*
 * Splits a WWW-Authenticate header into challenge objects, rates how strongly the client can
 * answer them, and picks the best. AddChallenges moves one reader over the header text: a word
 * followed by "=" becomes a parameter of the challenge read last, while another word opens a new
 * challenge that the collection then owns. A challenge stores only texts, so its kinds, flags and
 * strength are worked out again on each call. Schemes, algorithms and qop items are compared with
 * ASCII case folding, which does not depend on the locale.
 */
#include "auth/AuthenticationChallenge.h"

#include "common/Clone.h"

#include <cwchar>
#include <memory>
#include <new>
#include <string>

namespace
{
bool IsTokenCharacter(wchar_t c)
{
  if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9'))
    return true;
  // wcschr also finds the terminator of its list. Without the test for L'\0' the end of the text
  // would count as a token character and ReadToken would run past it.
  return c != L'\0' && std::wcschr(L"!#$%&'*+-.^_`|~", c) != nullptr;
}

// "=" is not in this set because it may only close a token68; ReadToken68 takes that padding
// separately.
bool IsToken68Character(wchar_t c)
{
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         (c != L'\0' && std::wcschr(L"-._~+/", c) != nullptr);
}

bool IsSpace(wchar_t c)
{
  return c == L' ' || c == L'\t';
}

bool EqualsIgnoringAsciiCase(const wchar_t *a, const wchar_t *b)
{
  // Null equals nothing, not even another null, so an absent parameter can be passed straight in
  // and reads as no match.
  if (a == nullptr || b == nullptr)
    return false;
  for (;; a++, b++)
  {
    wchar_t ca = *a, cb = *b;
    if (ca >= L'A' && ca <= L'Z')
      ca = static_cast<wchar_t>(ca - L'A' + L'a');
    if (cb >= L'A' && cb <= L'Z')
      cb = static_cast<wchar_t>(cb - L'A' + L'a');
    if (ca != cb)
      return false;
    // Both characters are equal here, so one terminator means that both texts end together.
    if (ca == L'\0')
      return true;
  }
}

// A reader over one header value.
class CChallengeReader
{
public:
  explicit CChallengeReader(const wchar_t *text) : text(text) {}

  bool AtEnd() const { return this->text[this->position] == L'\0'; }
  wchar_t Peek() const { return this->text[this->position]; }
  void Skip() { this->position++; }

  void SkipSpaces()
  {
    while (IsSpace(this->Peek()))
      this->position++;
  }

  void SkipSpacesAndCommas()
  {
    while (IsSpace(this->Peek()) || this->Peek() == L',')
      this->position++;
  }

  std::wstring ReadToken()
  {
    const size_t start = this->position;
    while (IsTokenCharacter(this->Peek()))
      this->position++;
    return std::wstring(this->text + start, this->position - start);
  }

  // An unquoted parameter value: up to a comma or a space (servers write nonces with "/" or "="
  // unquoted, which a strict token would cut).
  std::wstring ReadBareValue()
  {
    const size_t start = this->position;
    while (!this->AtEnd() && this->Peek() != L',' && !IsSpace(this->Peek()))
      this->position++;
    return std::wstring(this->text + start, this->position - start);
  }

  // A quoted-string from its opening quote: escapes resolved; an unterminated one runs to the end.
  std::wstring ReadQuoted()
  {
    std::wstring result;
    // Steps over the opening quote unchecked; the caller has already seen it.
    this->position++;
    while (!this->AtEnd() && this->Peek() != L'"')
    {
      // A backslash is dropped and the character after it taken literally, so "a\"b" gives a"b. A
      // backslash that ends the text has nothing to escape and is kept.
      if (this->Peek() == L'\\' && this->text[this->position + 1] != L'\0')
        this->position++;
      result += this->Peek();
      this->position++;
    }
    if (!this->AtEnd())
      this->position++;
    return result;
  }

  // After a scheme: a token68 ("abc==") that stands alone before a comma or the end. The position
  // moves past it only when it is one.
  bool ReadToken68(std::wstring &token68)
  {
    // Scans with a local index, so that after a false answer the main loop can read the same text
    // again as a parameter.
    size_t end = this->position;
    while (IsToken68Character(this->text[end]))
      end++;
    if (end == this->position)
      return false;
    while (this->text[end] == L'=')
      end++;
    size_t after = end;
    while (IsSpace(this->text[after]))
      after++;
    // This tells a token68 from a parameter. For realm="x" the scan takes realm= and stops at the
    // quote, which is neither a comma nor the end, so the answer is false.
    if (this->text[after] != L'\0' && this->text[after] != L',')
      return false;
    token68.assign(this->text + this->position, end - this->position);
    this->position = after;
    return true;
  }

private:
  const wchar_t *text;
  size_t position = 0;
};

// The qop list of a challenge ("auth,auth-int") as flag bits.
unsigned ParseQopList(const wchar_t *list)
{
  unsigned flags = 0;
  if (list == nullptr)
    return flags;
  std::wstring item;
  // The loop also handles the terminator, so the last item is closed by the same code as one
  // before a comma.
  for (const wchar_t *p = list;; p++)
  {
    if (*p != L',' && *p != L'\0')
    {
      if (!IsSpace(*p))
        item += *p;
      continue;
    }
    // An empty item sets no bit. "auth, foo" gives 0x1 | 0x4 = 0x5.
    if (EqualsIgnoringAsciiCase(item.c_str(), L"auth"))
      flags |= DIGEST_QOP_AUTH;
    else if (EqualsIgnoringAsciiCase(item.c_str(), L"auth-int"))
      flags |= DIGEST_QOP_AUTH_INT;
    else if (!item.empty())
      flags |= DIGEST_QOP_OTHER;
    item.clear();
    if (*p == L'\0')
      break;
  }
  return flags;
}
} // namespace

CAuthenticationChallenge::~CAuthenticationChallenge()
{
  FreeAndClear(this->scheme);
}

const wchar_t *CAuthenticationChallenge::GetScheme() const
{
  return this->scheme;
}

unsigned CAuthenticationChallenge::GetSchemeKind() const
{
  if (EqualsIgnoringAsciiCase(this->scheme, L"Basic"))
    return AUTHENTICATION_SCHEME_BASIC;
  if (EqualsIgnoringAsciiCase(this->scheme, L"Digest"))
    return AUTHENTICATION_SCHEME_DIGEST;
  return AUTHENTICATION_SCHEME_UNKNOWN;
}

const wchar_t *CAuthenticationChallenge::GetParameter(const wchar_t *name) const
{
  const CParameter *parameter = this->parameters.FindIgnoringCase(name);
  return (parameter == nullptr) ? nullptr : parameter->GetValue();
}

const CParameterCollection *CAuthenticationChallenge::GetParameters() const
{
  return &this->parameters;
}

const wchar_t *CAuthenticationChallenge::GetRealm() const
{
  return this->GetParameter(L"realm");
}

const wchar_t *CAuthenticationChallenge::GetNonce() const
{
  return this->GetParameter(L"nonce");
}

const wchar_t *CAuthenticationChallenge::GetOpaque() const
{
  return this->GetParameter(L"opaque");
}

const wchar_t *CAuthenticationChallenge::GetAlgorithm() const
{
  return this->GetParameter(L"algorithm");
}

unsigned CAuthenticationChallenge::GetAlgorithmKind() const
{
  const wchar_t *algorithm = this->GetAlgorithm();
  // The null test comes first because an absent algorithm means MD5, while EqualsIgnoringAsciiCase
  // would answer false for it.
  if (algorithm == nullptr || EqualsIgnoringAsciiCase(algorithm, L"MD5"))
    return DIGEST_ALGORITHM_MD5;
  if (EqualsIgnoringAsciiCase(algorithm, L"MD5-sess"))
    return DIGEST_ALGORITHM_MD5_SESS;
  if (EqualsIgnoringAsciiCase(algorithm, L"SHA-256"))
    return DIGEST_ALGORITHM_SHA256;
  if (EqualsIgnoringAsciiCase(algorithm, L"SHA-256-sess"))
    return DIGEST_ALGORITHM_SHA256_SESS;
  return DIGEST_ALGORITHM_UNKNOWN;
}

unsigned CAuthenticationChallenge::GetQopFlags() const
{
  return ParseQopList(this->GetParameter(L"qop"));
}

bool CAuthenticationChallenge::IsStale() const
{
  return EqualsIgnoringAsciiCase(this->GetParameter(L"stale"), L"true");
}

bool CAuthenticationChallenge::IsUserHash() const
{
  return EqualsIgnoringAsciiCase(this->GetParameter(L"userhash"), L"true");
}

// The strengths rise with preference, so GetStrongest can compare them as plain numbers.
unsigned CAuthenticationChallenge::GetStrength() const
{
  switch (this->GetSchemeKind())
  {
  case AUTHENTICATION_SCHEME_BASIC:
    return AUTHENTICATION_STRENGTH_BASIC;
  case AUTHENTICATION_SCHEME_DIGEST:
    break;
  default:
    return AUTHENTICATION_STRENGTH_NONE;
  }
  // A Digest challenge without nonce cannot be answered, nor one that offers only qualities of
  // protection the client does not know.
  const wchar_t *nonce = this->GetNonce();
  if (nonce == nullptr || *nonce == L'\0')
    return AUTHENTICATION_STRENGTH_NONE;
  const unsigned qop = this->GetQopFlags();
  // Zero means that no qop was offered, which can still be answered. "foo" alone gives 0x4 and is
  // refused here, while "auth,foo" gives 0x5 and passes.
  if (qop != 0 && (qop & (DIGEST_QOP_AUTH | DIGEST_QOP_AUTH_INT)) == 0)
    return AUTHENTICATION_STRENGTH_NONE;
  switch (this->GetAlgorithmKind())
  {
  case DIGEST_ALGORITHM_MD5:
  case DIGEST_ALGORITHM_MD5_SESS:
    return AUTHENTICATION_STRENGTH_DIGEST_MD5;
  case DIGEST_ALGORITHM_SHA256:
  case DIGEST_ALGORITHM_SHA256_SESS:
    return AUTHENTICATION_STRENGTH_DIGEST_SHA256;
  default:
    return AUTHENTICATION_STRENGTH_NONE;
  }
}

bool CAuthenticationChallenge::SetScheme(const wchar_t *scheme)
{
  FreeAndClear(this->scheme);
  this->scheme = DuplicateString(scheme);
  // A null scheme is a valid way to clear it; only a failed copy of a real text answers false.
  return scheme == nullptr || this->scheme != nullptr;
}

bool CAuthenticationChallenge::AddParameter(const wchar_t *name, const wchar_t *value)
{
  // A null or repeated name answers true although nothing is added, because AddChallenges takes
  // false as a failure and gives up on the header.
  if (name == nullptr || this->parameters.FindIgnoringCase(name) != nullptr)
    return true;
  std::unique_ptr<CParameter> parameter(new (std::nothrow) CParameter(name, value));
  if (parameter == nullptr || parameter->GetName() == nullptr || !this->parameters.Add(parameter.get()))
    return false;
  // The collection holds the pointer from here on; without the release the parameter would be
  // deleted while still listed.
  parameter.release();
  return true;
}

CAuthenticationChallenge *CAuthenticationChallenge::Clone() const
{
  return FinishClone(this, this->CreateChallenge());
}

bool CAuthenticationChallenge::CloneInternal(CAuthenticationChallenge *target) const
{
  if (target == nullptr || !target->SetScheme(this->scheme))
    return false;
  // Emptied first, so that the target ends up with this challenge's parameters and none of its
  // former ones.
  target->parameters.Clear();
  return target->parameters.AppendCopies(&this->parameters);
}

// Virtual, so that a derived class can make Clone start from an object of its own type.
CAuthenticationChallenge *CAuthenticationChallenge::CreateChallenge() const
{
  return new (std::nothrow) CAuthenticationChallenge();
}

CAuthenticationChallengeCollection::~CAuthenticationChallengeCollection()
{
  this->Clear();
}

CAuthenticationChallenge *CAuthenticationChallengeCollection::CloneItem(CAuthenticationChallenge *item) const
{
  return (item == nullptr) ? nullptr : item->Clone();
}

unsigned CAuthenticationChallengeCollection::AddChallenges(const wchar_t *value)
{
  if (value == nullptr)
    return 0;
  try
  {
    CChallengeReader reader(value);
    CAuthenticationChallenge *current = nullptr;
    unsigned added = 0;
    for (;;)
    {
      reader.SkipSpacesAndCommas();
      if (reader.AtEnd())
        return added;
      const std::wstring name = reader.ReadToken();
      if (name.empty())
      {
        // No token starts here, so one character is dropped; without this the loop would stay at
        // the same position forever.
        reader.Skip();
        continue;
      }
      reader.SkipSpaces();
      if (reader.Peek() == L'=')
      {
        // A parameter of the current challenge.
        reader.Skip();
        reader.SkipSpaces();
        // The value is read even when no challenge can take it, so that the reader gets past it.
        const std::wstring parameterValue = (reader.Peek() == L'"') ? reader.ReadQuoted() : reader.ReadBareValue();
        if (current != nullptr && !current->AddParameter(name.c_str(), parameterValue.c_str()))
          return 0;
        continue;
      }
      // A new challenge.
      std::unique_ptr<CAuthenticationChallenge> challenge(new (std::nothrow) CAuthenticationChallenge());
      if (challenge == nullptr || !challenge->SetScheme(name.c_str()) || !this->Add(challenge.get()))
        return 0;
      // The collection owns the challenge now; current only borrows it to receive the parameters
      // that follow.
      current = challenge.release();
      added++;
      std::wstring token68;
      // A token68 is tried only directly after a scheme. For NTLM abc==, Basic realm="x" the first
      // challenge keeps abc== under the empty name, the comma leads on to Basic, realm goes to
      // that second challenge, and the result is 2.
      if (reader.ReadToken68(token68) && !current->AddParameter(L"", token68.c_str()))
        return 0;
    }
  }
  catch (const std::bad_alloc &)
  {
    return 0;
  }
}

const CAuthenticationChallenge *CAuthenticationChallengeCollection::GetStrongest() const
{
  const CAuthenticationChallenge *strongest = nullptr;
  unsigned best = AUTHENTICATION_STRENGTH_NONE;
  for (unsigned i = 0; i < this->Count(); i++)
  {
    const CAuthenticationChallenge *challenge = this->ItemAt(i);
    const unsigned strength = (challenge == nullptr) ? AUTHENTICATION_STRENGTH_NONE : challenge->GetStrength();
    // Strictly greater keeps the first of equals and never selects a challenge of strength NONE,
    // so the result stays null when none can be answered.
    if (strength > best)
    {
      best = strength;
      strongest = challenge;
    }
  }
  return strongest;
}

wchar_t *CAuthenticationChallengeCollection::GetSchemeList() const
{
  CWideString list;
  for (unsigned i = 0; i < this->Count(); i++)
  {
    const wchar_t *scheme = this->ItemAt(i)->GetScheme();
    if (scheme == nullptr)
      continue;
    // The joined text is built before Reset is entered, so the old list can still be read as its
    // source.
    list.Reset((list == nullptr) ? DuplicateString(scheme) : AllocFormatted(L"%s, %s", list.Get(), scheme));
    if (list == nullptr)
      return nullptr;
  }
  return list.Release();
}
