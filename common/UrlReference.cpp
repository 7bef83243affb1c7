/*
 * Resolves a URL reference against a base URL in three stages. Split cuts both texts into parts,
 * Resolve picks each part from the reference or the base, and Join writes the result back as text.
 * Resolve leans on Merge to put a relative path in place of the base's last segment and on
 * RemoveDotSegments to fold "." and ".." afterwards. The helpers work on std::wstring values and
 * share no state; only the exported function deals with raw strings, null and memory failure.
 */
#include "common/UrlReference.h"

#include "common/StringHelpers.h"

#include <new>
#include <string>

namespace
{
// The five parts of a URL reference; a part that is absent differs from an empty one.
struct UrlParts
{
  std::wstring scheme;
  std::wstring authority;
  std::wstring path;
  std::wstring query;
  std::wstring fragment;
  // The flags keep "h/a?" apart from "h/a": the first has a query that is empty, and Join writes
  // its "?" back. The path needs no flag, as an empty path adds nothing to the text.
  bool hasScheme = false;
  bool hasAuthority = false;
  bool hasQuery = false;
  bool hasFragment = false;
};

bool IsSchemeCharacter(wchar_t c, bool first)
{
  const bool letter = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
  if (first)
    return letter;
  return letter || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

UrlParts Split(const std::wstring &text)
{
  UrlParts parts;
  size_t position = 0;
  size_t schemeEnd = 0;
  while (schemeEnd < text.size() && IsSchemeCharacter(text[schemeEnd], schemeEnd == 0))
    schemeEnd++;
  // A colon counts only when scheme characters alone precede it: "a/b:c" has no scheme because the
  // scan stops at "/", while "host:554" is read as scheme "host" and path "554".
  if (schemeEnd > 0 && schemeEnd < text.size() && text[schemeEnd] == L':')
  {
    parts.hasScheme = true;
    parts.scheme = text.substr(0, schemeEnd);
    position = schemeEnd + 1;
  }
  if (text.compare(position, 2, L"//") == 0)
  {
    const size_t end = text.find_first_of(L"/?#", position + 2);
    parts.hasAuthority = true;
    parts.authority = text.substr(position + 2, end == std::wstring::npos ? std::wstring::npos : end - position - 2);
    position = (end == std::wstring::npos) ? text.size() : end;
  }
  const size_t pathEnd = text.find_first_of(L"?#", position);
  parts.path = text.substr(position, pathEnd == std::wstring::npos ? std::wstring::npos : pathEnd - position);
  position = (pathEnd == std::wstring::npos) ? text.size() : pathEnd;
  if (position < text.size() && text[position] == L'?')
  {
    const size_t end = text.find(L'#', position);
    parts.hasQuery = true;
    parts.query = text.substr(position + 1, end == std::wstring::npos ? std::wstring::npos : end - position - 1);
    position = (end == std::wstring::npos) ? text.size() : end;
  }
  if (position < text.size() && text[position] == L'#')
  {
    parts.hasFragment = true;
    parts.fragment = text.substr(position + 1);
  }
  return parts;
}

// Removes "." and ".." segments; ".." above the root stays at the root.
std::wstring RemoveDotSegments(std::wstring input)
{
  // Trace for "/a/b/../c": "/a" and "/b" move to the output, "/../c" becomes "/c" and drops "/b",
  // then "/c" moves, giving "/a/c". Every branch shortens the input, which is what ends the loop.
  std::wstring output;
  while (!input.empty())
  {
    if (input.compare(0, 3, L"../") == 0)
      input.erase(0, 3);
    else if (input.compare(0, 2, L"./") == 0)
      input.erase(0, 2);
    else if (input.compare(0, 3, L"/./") == 0)
      input.erase(0, 2);
    else if (input == L"/.")
      input = L"/";
    else if (input.compare(0, 4, L"/../") == 0 || input == L"/..")
    {
      input = (input.size() == 3) ? L"/" : input.substr(3);
      const size_t last = output.rfind(L'/');
      output.erase(last == std::wstring::npos ? 0 : last);
    }
    else if (input == L"." || input == L"..")
      input.clear();
    else
    {
      // Searching from index 1 skips the segment's own leading slash, so "/a/b" moves "/a" and
      // leaves "/b".
      const size_t next = input.find(L'/', input[0] == L'/' ? 1 : 0);
      output += input.substr(0, next);
      input.erase(0, next == std::wstring::npos ? input.size() : next);
    }
  }
  return output;
}

// Base path "/a/b" with "x" gives "/a/x"; an empty path after an authority gives "/x", so that the
// host and the path stay separated.
std::wstring Merge(const UrlParts &base, const std::wstring &path)
{
  if (base.hasAuthority && base.path.empty())
    return L"/" + path;
  const size_t last = base.path.rfind(L'/');
  return (last == std::wstring::npos) ? path : base.path.substr(0, last + 1) + path;
}

std::wstring Join(const UrlParts &parts)
{
  std::wstring text;
  if (parts.hasScheme)
    text += parts.scheme + L":";
  if (parts.hasAuthority)
    text += L"//" + parts.authority;
  text += parts.path;
  if (parts.hasQuery)
    text += L"?" + parts.query;
  if (parts.hasFragment)
    text += L"#" + parts.fragment;
  return text;
}

UrlParts Resolve(const UrlParts &base, const UrlParts &reference)
{
  // Starting from the reference means that the fragment is the reference's or none; the base's
  // fragment is never carried over.
  UrlParts target = reference;
  if (reference.hasScheme)
  {
    target.path = RemoveDotSegments(reference.path);
    return target;
  }
  target.scheme = base.scheme;
  target.hasScheme = true;
  if (reference.hasAuthority)
  {
    target.path = RemoveDotSegments(reference.path);
    return target;
  }
  target.authority = base.authority;
  target.hasAuthority = base.hasAuthority;
  if (reference.path.empty())
  {
    target.path = base.path;
    if (!reference.hasQuery)
    {
      target.query = base.query;
      target.hasQuery = base.hasQuery;
    }
    return target;
  }
  target.path = RemoveDotSegments(reference.path[0] == L'/' ? reference.path : Merge(base, reference.path));
  return target;
}
} // namespace

wchar_t *ResolveUrlReference(const wchar_t *base, const wchar_t *reference)
{
  if (base == nullptr || reference == nullptr)
    return nullptr;
  try
  {
    const UrlParts baseParts = Split(base);
    if (!baseParts.hasScheme)
      return nullptr;
    const std::wstring resolved = Join(Resolve(baseParts, Split(reference)));
    return DuplicateString(resolved.c_str());
  }
  catch (const std::bad_alloc &)
  {
    return nullptr;
  }
}
