/*
 * Turns the log of a failed RTSP session into one sentence that names the cause. DescribeFailure
 * tries an ordered table of phrases against the log lines and passes the first line of the message
 * that matches to the function paired with that phrase; some of these functions go back through
 * the whole log for the request or the raw answer. ServerOfUrl reduces a URL to the host and port
 * form such sentences can name. IsPermanentFailure works on the finished sentence by comparing its
 * beginning, so the wording built here is also an interface: changing the start of a sentence can
 * change its verdict.
 */
#include "tools/velmora-receive/FailureCause.h"

#include <cctype>
#include <cstring>

namespace
{
// What a describing function may consult besides the matched message. Both members are references,
// so the object must not outlive the arguments of the DescribeFailure call that creates it.
struct CauseContext
{
  const std::vector<LogLine> &lines;
  const std::string &server;
};

// The text between the first occurrence of `before` and the next `after` (to the end when
// `after` is empty or missing).
std::string Between(const std::string &text, const char *before, const char *after)
{
  // An empty `before` is found at position 0, so the result then starts at the beginning of the
  // text; UnsupportedAuthentication relies on this.
  const size_t start = text.find(before);
  if (start == std::string::npos)
    return "";
  // The search for `after` begins behind `before`, so an earlier occurrence of `after` cannot cut
  // the result short.
  const size_t from = start + std::strlen(before);
  const size_t end = (*after == '\0') ? std::string::npos : text.find(after, from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool Contains(const std::string &text, const char *needle)
{
  return text.find(needle) != std::string::npos;
}

// The request named in "error while sending RTSP <METHOD>..." lines, if any.
std::string FailedRequest(const std::vector<LogLine> &lines)
{
  for (const LogLine &line : lines)
  {
    // The first matching Error line decides, even when later requests failed too.
    if (line.level != kLogError || !Contains(line.message, "error while sending RTSP "))
      continue;
    const std::string rest = Between(line.message, "error while sending RTSP ", "");
    // The method ends at a colon or a space, so "DESCRIBE: 0x1" gives "DESCRIBE". With neither
    // present, `end` is npos and the whole rest is returned.
    const size_t end = rest.find_first_of(": ");
    return rest.substr(0, end);
  }
  return "";
}

// The example below becomes "server answered 404 Not Found to DESCRIBE". Reason and method are
// left out when absent. IsPermanentFailure compares the start of this sentence, including the
// space after the code.
std::string StatusAnswer(const std::string &message)
{
  // "... RTSP DESCRIBE response status code not success: 404 (Not Found)"
  const std::string method = Between(message, "RTSP ", " response status code not success");
  const std::string code = Between(message, "not success: ", " (");
  // The space before the parenthesis matters: the "()" directly behind an operation name in the
  // message prefix does not match.
  const std::string reason = Between(message, " (", ")");
  std::string answer = "server answered " + code;
  if (!reason.empty())
    answer += " " + reason;
  if (!method.empty())
    answer += " to " + method;
  return answer;
}

// Declared early because NoTransport hands over to these two, which are defined further down.
std::string TimedOut(const std::string &, const CauseContext &context);
std::string ConnectionLost(const std::string &, const CauseContext &context);

// The summary line alone does not say why no transport worked, so the whole log is weighed,
// strongest evidence first: a SETUP status from the server, then a timeout or lost connection,
// then other signs of a failed SETUP. With none of these, SETUP apparently never failed and the
// tracks themselves are blamed.
std::string NoTransport(const std::string &message, const CauseContext &context)
{
  std::string setupStatus;
  bool setupFailed = false;
  for (const LogLine &line : context.lines)
  {
    if (line.level != kLogError)
      continue;
    // A later SETUP status replaces an earlier one, so the last refusal is reported. The joining
    // space keeps the text non-empty after a match and puts a space behind the code, as in "461
    // Unsupported Transport", which IsPermanentFailure needs to recognise 461.
    if (Contains(line.message, "RTSP SETUP response status code not success: "))
      setupStatus = Between(line.message, "not success: ", " (") + " " + Between(line.message, " (", ")");
    if (Contains(line.message, "SETUP") || Contains(line.message, "transport header") ||
        Contains(line.message, "transport not supported") || Contains(line.message, "not implemented transport") ||
        Contains(line.message, "client ports not same"))
      setupFailed = true;
  }
  if (!setupStatus.empty())
    return "server refused every transport (" + setupStatus + ")";
  // A SETUP that got no answer or lost the connection was not refused by the server.
  for (const LogLine &line : context.lines)
  {
    if (line.level != kLogError)
      continue;
    // Whichever of the two kinds of line comes first in the log decides between timeout and lost
    // connection.
    if (Contains(line.message, "Timeout was reached"))
      return TimedOut(message, context);
    if (Contains(line.message, "Failure when receiving data from the peer") ||
        Contains(line.message, "Failed sending data to the peer"))
      return ConnectionLost(message, context);
  }
  if (setupFailed)
    return "server refused every transport";
  return "no usable track: the session description offers no track that can be set up";
}

std::string UnsupportedScheme(const std::string &message, const CauseContext &)
{
  return "unsupported URL scheme '" + Between(message, "unsupported protocol '", "'") + "' (rtsp:// URLs only)";
}

std::string NotAUrl(const std::string &, const CauseContext &)
{
  return "not a complete URL";
}

std::string UrlRefused(const std::string &message, const CauseContext &)
{
  return Between(message, "url refused: ", "");
}

std::string NothingDeliverable(const std::string &message, const CauseContext &)
{
  return "no track this client can deliver: " + Between(message, "no track this client can deliver: ", "");
}

std::string NoTrack(const std::string &, const CauseContext &)
{
  return "no usable track to play";
}

std::string ServerStatus(const std::string &message, const CauseContext &)
{
  return StatusAnswer(message);
}

std::string Refused(const std::string &, const CauseContext &context)
{
  return "connection refused by " + context.server;
}

std::string Unresolved(const std::string &, const CauseContext &context)
{
  // The last colon separates the port, so "[::1]:554" gives "[::1]". Without a colon, rfind
  // returns npos and substr keeps the whole string.
  const size_t colon = context.server.rfind(':');
  return "cannot resolve the host name '" + context.server.substr(0, colon) + "'";
}

std::string TimedOut(const std::string &, const CauseContext &context)
{
  // The request comes from the log rather than the matched message, giving for example "no answer
  // from cam:554 in time (DESCRIBE)"; the parenthesis is dropped when no line names one.
  const std::string request = FailedRequest(context.lines);
  return "no answer from " + context.server + " in time" + (request.empty() ? "" : " (" + request + ")");
}

std::string ConnectionLost(const std::string &, const CauseContext &context)
{
  const std::string request = FailedRequest(context.lines);
  return "connection to " + context.server + " lost" + (request.empty() ? "" : " during " + request);
}

// "authentication failed (Digest): server answered 401 Unauthorized to DESCRIBE"
std::string AuthenticationFailed(const std::string &message, const CauseContext &)
{
  // Cuts off whatever precedes the phrase, so the sentence starts with the words
  // IsPermanentFailure compares.
  std::string text = "authentication failed" + Between(message, "authentication failed", "");
  // Shortens " to RTSP DESCRIBE" to " to DESCRIBE": the 4 characters of " to " stay and the 5 of
  // "RTSP " go. Searching from the end picks the last occurrence.
  const size_t request = text.rfind(" to RTSP ");
  if (request != std::string::npos)
    text.erase(request + 4, 5);
  return text;
}

// The rest of "..., RTSP DESCRIBE answered 401 Unauthorized" as "401 Unauthorized to DESCRIBE".
std::string ChallengeAnswer(const std::string &message)
{
  const std::string method = Between(message, ", RTSP ", " answered ");
  const std::string status = Between(message, " answered ", "");
  return method.empty() ? status : status + " to " + method;
}

// For "server asks for credentials (Digest): the URL has none, RTSP DESCRIBE answered 401
// Unauthorized" the result ends in "the URL has none (401 Unauthorized to DESCRIBE)".
std::string NoCredentials(const std::string &message, const CauseContext &)
{
  return "server asks for credentials (" + Between(message, "server asks for credentials (", ")") +
         "): the URL has none (" + ChallengeAnswer(Between(message, "the URL has none", "")) + ")";
}

std::string UnsupportedAuthentication(const std::string &message, const CauseContext &)
{
  // `rest` is split at "): " rather than at ")", so a parenthesis inside the list of schemes does
  // not end it early. The ", " put before the second half supplies the ", RTSP " that
  // ChallengeAnswer searches for.
  const std::string rest = Between(message, "the client does not support (", "");
  return "server asks for an authentication scheme the client does not support (" + Between(rest, "", "): ") + "): " +
         ChallengeAnswer(", " + Between(rest, "): ", ""));
}

std::string RedirectLoop(const std::string &message, const CauseContext &)
{
  // The phrase is put back in front because IsPermanentFailure recognises the sentence by it.
  return "redirect loop: " + Between(message, "redirect loop: ", "");
}

std::string TooManyRedirects(const std::string &message, const CauseContext &)
{
  return "too many redirects " + Between(message, "too many redirects ", "");
}

std::string MissingMethods(const std::string &, const CauseContext &)
{
  return "server does not offer all of DESCRIBE, SETUP, PLAY and TEARDOWN";
}

std::string EmptyDescription(const std::string &, const CauseContext &)
{
  return "server sent an empty session description";
}

std::string NoContentType(const std::string &, const CauseContext &)
{
  return "server's DESCRIBE answer has no content type";
}

std::string WrongContentType(const std::string &message, const CauseContext &)
{
  return "server's DESCRIBE answer is not a session description (content type '" +
         Between(message, "content type header '", "'") + "')";
}

std::string BadSession(const std::string &message, const CauseContext &)
{
  return "server's answer to " + Between(message, "for RTSP ", " request") + " names no session or another one";
}

// "the server's answer to OPTIONS", or "the server's answer" when no line names the request.
std::string AnswerTo(const CauseContext &context)
{
  // The name comes from the first Error line about sending a request, not from the message being
  // described.
  const std::string request = FailedRequest(context.lines);
  return request.empty() ? "server's answer" : "server's answer to " + request;
}

// With "request (3) and response (2)" in the message, the sentence says "carries CSeq 2, not 3".
std::string WrongSequence(const std::string &message, const CauseContext &context)
{
  return AnswerTo(context) + " carries CSeq " + Between(message, "and response (", ")") + ", not " +
         Between(message, "request (", ")");
}

std::string NoSequence(const std::string &, const CauseContext &context)
{
  return AnswerTo(context) + " has no CSeq";
}

// The raw answer the worker could not parse (logged as a Warning with the text after the first
// line) says what is wrong with it.
std::string Unparsable(const std::string &, const CauseContext &context)
{
  std::string raw;
  // The matched message holds only its first line, so the raw answer has to be taken from the full
  // log lines. The last such warning wins.
  for (const LogLine &line : context.lines)
    if (line.level == kLogWarning && Contains(line.message, "CurlWorker(): RTSP response:\n"))
      raw = Between(line.message, "RTSP response:\n", "");
  const std::string statusLine = raw.substr(0, raw.find('\n'));
  // In "RTSP/1.0 200 OK" the first space is at 8, a digit follows at 9 and the next space at 12,
  // so code and reason are both found. "RTSP/1.0 200" has a code but no reason.
  const size_t code = statusLine.find(' ');
  // The cast is needed because isdigit is undefined for negative char values, which bytes above
  // 127 can be.
  const bool hasCode = code != std::string::npos && code + 1 < statusLine.size() && std::isdigit(static_cast<unsigned char>(statusLine[code + 1]));
  const bool hasReason = hasCode && statusLine.find(' ', code + 1) != std::string::npos;
  // Header names are case-insensitive, so the CSeq search runs on a lowercase copy. The newline in
  // the searched text ties the name to the start of a line.
  std::string lower = raw;
  for (char &c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The checks go from the status line to the headers, and the first defect found is reported. An
  // empty `raw` skips them all and ends in the general sentence.
  if (!raw.empty() && !hasCode)
    return AnswerTo(context) + " is not a valid RTSP answer (status line without a status code)";
  if (!raw.empty() && !hasReason)
    return AnswerTo(context) + " is not a valid RTSP answer (status line without a reason phrase)";
  if (!raw.empty() && lower.find("\ncseq:") == std::string::npos)
    return AnswerTo(context) + " has no CSeq";
  return AnswerTo(context) + " cannot be read as an RTSP answer";
}

std::string TooLarge(const std::string &message, const CauseContext &context)
{
  return AnswerTo(context) + " is too large (" + Between(message, "RTSP answer too large: ", "") + ")";
}

std::string NotAcceptable(const std::string &, const CauseContext &context)
{
  return AnswerTo(context) + " is not acceptable";
}

std::string UnreadableDescription(const std::string &, const CauseContext &)
{
  return "server's session description cannot be read";
}

std::string NotMedia(const std::string &, const CauseContext &)
{
  return "server sent bytes that are neither an RTSP answer nor media";
}

std::string UdpFailed(const std::string &message, const CauseContext &)
{
  return "receiving the UDP media failed (" + Between(message, "error while receiving data: ", "") + ")";
}

// Pairs a phrase with the function that words the cause. The shared signature lets one table hold
// them all, which is why several functions leave parameters unnamed.
struct CauseRule
{
  const char *needle;
  std::string (*describe)(const std::string &message, const CauseContext &context);
};

// Most telling first: a 404 also leaves a libcurl receive-error line behind it, and a refused
// transport leaves the SETUP status lines before its summary.
const CauseRule kCauseRules[] = {
  {"unsupported protocol '", UnsupportedScheme},
  {"InternetCrackUrl() error", NotAUrl},
  {"url refused: ", UrlRefused},
  {"no track this client can deliver: ", NothingDeliverable},
  {"can't negotiate any transport", NoTransport},
  {"no RTSP track to play", NoTrack},
  {"authentication failed (", AuthenticationFailed},
  {"server asks for credentials (", NoCredentials},
  {"authentication scheme the client does not support (", UnsupportedAuthentication},
  {"redirect loop: Location '", RedirectLoop},
  {"too many redirects (", TooManyRedirects},
  {"response status code not success: ", ServerStatus},
  {"not all required methods", MissingMethods},
  {"content length is zero", EmptyDescription},
  {"content type not found", NoContentType},
  {"content type header '", WrongContentType},
  {"session description cannot be parsed", UnreadableDescription},
  {"bad session ID for RTSP ", BadSession},
  {"sequence numbers not equal", WrongSequence},
  {"not specified response sequence number", NoSequence},
  {"RTSP answer too large: ", TooLarge},
  {": 0x8007000D", Unparsable},
  {"not interleaved packet and also not RTSP response", NotMedia},
  {"the server's answer is not acceptable", NotAcceptable},
  {"error while receiving data: 0x", UdpFailed},
  {"Couldn't connect to server", Refused},
  {"Could not connect to server", Refused},
  {"Couldn't resolve host", Unresolved},
  {"Could not resolve host", Unresolved},
  {"Timeout was reached", TimedOut},
  {"Failure when receiving data from the peer", ConnectionLost},
  {"Failed sending data to the peer", ConnectionLost},
  {"Send failure", ConnectionLost},
};

// The message after the "<module>: <instance>: <operation>(): " prefix.
std::string WithoutPrefix(const std::string &message)
{
  // The first "(): " ends the prefix, and its 4 characters are skipped as well. A message without
  // it is returned unchanged.
  const size_t operationEnd = message.find("(): ");
  return operationEnd == std::string::npos ? message : message.substr(operationEnd + 4);
}
} // namespace

std::string ServerOfUrl(const std::string &url)
{
  const size_t schemeEnd = url.find("://");
  const size_t start = (schemeEnd == std::string::npos) ? 0 : schemeEnd + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The last '@' is used, so one inside an unescaped password does not become part of the host.
  const size_t at = authority.rfind('@');
  if (at != std::string::npos)
    authority = authority.substr(at + 1);
  if (authority.empty())
    return "";
  // Colons inside the brackets of an IPv6 address are not port separators: "[::1]" has no port,
  // while "[::1]:8554" has one because its last colon lies behind the bracket.
  const size_t bracket = authority.rfind(']');
  const size_t colon = authority.rfind(':');
  const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  if (hasPort && colon + 1 < authority.size())
    return authority;
  // A colon with nothing behind it is removed first, so "cam:" becomes "cam:554" and not
  // "cam::554".
  return (hasPort ? authority.substr(0, colon) : authority) + ":554";
}

// Expects a sentence from DescribeFailure. Comparing rfind(text, 0) with 0 tests only the
// beginning, so the same words later in a sentence do not count. Causes not listed here, the empty
// one included, are treated as not permanent.
bool IsPermanentFailure(const std::string &cause)
{
  const char *const kPermanentStarts[] = {"authentication failed", "server asks for credentials",
                                          "server asks for an authentication scheme", "redirect loop:", "too many redirects"};
  for (const char *start : kPermanentStarts)
    if (cause.rfind(start, 0) == 0)
      return true;
  // The server's status says the stream is not there for this client, whatever the next try.
  const char *const kPermanentStatuses[] = {"server answered 401 ", "server answered 403 ", "server answered 404 ",
                                            "server refused every transport (461 "};
  for (const char *status : kPermanentStatuses)
    if (cause.rfind(status, 0) == 0)
      return true;
  return false;
}

// The rules form the outer loop, so a rule higher in the table wins even if its line was logged
// later; within one rule the earliest line wins. When no rule matches, the first Error line is
// quoted without its prefix, and without any Error line the result is empty.
std::string DescribeFailure(const std::vector<LogLine> &lines, const std::string &server)
{
  // The context carries the full messages, unlike the shortened one handed to the rule, so
  // Unparsable can still reach the server's text.
  const CauseContext context{lines, server};
  // Only a message's first line is the plug-in's own text; what follows is the server's.
  for (const CauseRule &rule : kCauseRules)
    for (const LogLine &line : lines)
    {
      // A message without a newline is kept whole, since find then returns npos.
      const std::string own = line.message.substr(0, line.message.find('\n'));
      // The level test is a numeric range from kLogError to kLogInfo, so it depends on the order
      // of the level values.
      if (line.level >= kLogError && line.level <= kLogInfo && Contains(own, rule.needle))
        return rule.describe(own, context);
    }
  for (const LogLine &line : lines)
    if (line.level == kLogError)
      return "the plug-in reported: " + WithoutPrefix(line.message);
  return "";
}
