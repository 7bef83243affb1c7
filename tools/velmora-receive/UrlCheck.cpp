/*
 * Checks a URL before it is used and names the first problem found, an empty string meaning none.
 * FindUrlProblem goes from the whole to the parts: characters, then scheme, then the authority
 * with its host and port. The character test has to come first, since later messages quote pieces
 * of the URL and so hold no ASCII control characters. Path and query get no check beyond that one.
 * EscapeControlCharacters stands apart and makes text fit to print on a terminal.
 */
#include "tools/velmora-receive/UrlCheck.h"

#include <strings.h>

#include <cstdio>

namespace
{
// Follows the URI standard: a letter first, then letters, digits, "+", "-" or ".". The ranges are
// compared directly, so the locale has no influence.
bool IsSchemeCharacter(char c, bool first)
{
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first)
    return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

std::string HexByte(unsigned char byte)
{
  char text[8];
  std::snprintf(text, sizeof(text), "\\x%02x", byte);
  return text;
}

// The first space or control character: a request line cannot carry it.
std::string CharacterProblem(const std::string &url)
{
  for (size_t i = 0; i < url.size(); i++)
  {
    const unsigned char byte = static_cast<unsigned char>(url[i]);
    const std::string where = " at character " + std::to_string(i + 1);
    if (byte == ' ')
      return "raw space" + where + " (write it as %20)";
    if (byte < 0x20 || byte == 0x7F)
      return "control character " + HexByte(byte) + where;
  }
  return "";
}

std::string PortProblem(const std::string &port)
{
  // A missing port and a bare colon, as in "host:", both arrive here as empty and are accepted.
  if (port.empty())
    return "";
  if (port.find_first_not_of("0123456789") != std::string::npos)
    return "port '" + port + "' is not a number";
  // Leading zeros do not count towards the length, so "000554" is read as 554. More than five
  // significant digits cannot fit the range, and skipping std::stoul for them avoids its exception
  // on overflow. A port of zeros alone is converted to 0 and refused.
  const size_t significant = port.find_first_not_of('0');
  const bool tooLong = significant != std::string::npos && port.size() - significant > 5;
  const unsigned long value = tooLong ? 0 : std::stoul(port);
  if (tooLong || value == 0 || value > 65535)
    return "port " + port + " is out of range (1-65535)";
  return "";
}

// "[user-info@]host[:port]"; the host may be an IPv6 address in brackets.
std::string AuthorityProblem(const std::string &authority)
{
  // The last '@' separates the user info, so "user:p@ss@host" still yields "host" for the host and
  // port tests.
  const size_t at = authority.rfind('@');
  const std::string hostPort = (at == std::string::npos) ? authority : authority.substr(at + 1);
  std::string host = hostPort;
  std::string port;
  if (!hostPort.empty() && hostPort[0] == '[')
  {
    // The colons inside the brackets belong to the address, so the port is looked for only after
    // them: "[::1]:554" gives host "[::1]" and port "554".
    const size_t close = hostPort.find(']');
    if (close == std::string::npos)
      return "unclosed '[' in the host";
    host = hostPort.substr(0, close + 1);
    const std::string rest = hostPort.substr(close + 1);
    if (!rest.empty() && rest[0] != ':')
      return "unexpected text after the IPv6 address";
    port = rest.empty() ? "" : rest.substr(1);
  }
  else
  {
    // Splitting at the first colon makes an IPv6 address without brackets fail: "fe80::1" leaves
    // ":1" as the port, which is not a number.
    const size_t colon = hostPort.find(':');
    host = hostPort.substr(0, colon);
    port = (colon == std::string::npos) ? "" : hostPort.substr(colon + 1);
  }
  if (host.empty() || host == "[]")
    return "empty host";
  const std::string portProblem = PortProblem(port);
  if (!portProblem.empty())
    return portProblem;
  // libcurl, which makes the connection, refuses a second '@'.
  if (at != std::string::npos && authority.find('@') < at)
    return "'@' in the user name or password (write it as %40)";
  return "";
}
} // namespace

std::string FindUrlProblem(const std::string &url)
{
  const std::string characters = CharacterProblem(url);
  if (!characters.empty())
    return characters;
  size_t schemeLength = 0;
  while (schemeLength < url.size() && IsSchemeCharacter(url[schemeLength], schemeLength == 0))
    schemeLength++;
  // "host:554/path" stops here: "host" could be a scheme, but ":55" follows instead of "://".
  if (schemeLength == 0 || url.compare(schemeLength, 3, "://") != 0)
    return "not a complete URL (rtsp://host[:port]/path)";
  const std::string scheme = url.substr(0, schemeLength);
  if (strcasecmp(scheme.c_str(), "rtsp") != 0)
    return "unsupported URL scheme '" + scheme + "' (rtsp:// URLs only)";
  const size_t authorityStart = schemeLength + 3;
  const size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  return AuthorityProblem(url.substr(authorityStart, authorityEnd == std::string::npos ? std::string::npos
                                                                                       : authorityEnd - authorityStart));
}

std::string EscapeControlCharacters(const std::string &text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++)
  {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    // At the last byte 0 stands in for the next one, so a trailing 0xC2 matches no pair and is
    // copied.
    const unsigned char next = (i + 1 < text.size()) ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F)
      out += HexByte(byte);
    else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F)
    {
      // U+0080..U+009F: terminals take some of them as commands too.
      out += HexByte(next);
      // The pair is one character, so its second byte must be skipped. That byte equals the code
      // point: U+009B is stored as C2 9B and shown as "\x9b".
      i++;
    }
    else
      out += static_cast<char>(byte);
  }
  return out;
}
