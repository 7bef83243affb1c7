/*
 * Turns the command line into a ParsedArguments record and, separately, masks passwords in the
 * process's own argument memory. One reader walks the arguments from left to right, and its
 * position is shared by the main loop and the helper that takes an option's value. Transport
 * preferences and explicit settings are gathered in two lists and merged after the last argument,
 * so their order on the command line does not decide which wins. The first error ends the parse
 * and leaves its reason in the result.
 */
#include "tools/velmora-receive/Options.h"

#include "tools/velmora-receive/Stats.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Pairs the word accepted by --transport with the plug-in parameter that holds its preference. A
// row's position in the table serves as the kind number.
struct TransportKind
{
  const char *name;
  const char *key;
};

// In the plug-in's default order of preference.
const TransportKind kTransportKinds[] = {
  {"interleaved", "RtspSameConnectionTcpPreference"},
  {"udp", "RtspUdpPreference"},
  {"multicast", "RtspMulticastPreference"},
  {"tcp", "RtspTcpPreference"},
};
// Sizes the arrays in SetTransportPreferences. A new row is picked up there, but the help text and
// the unknown-transport message list the names by hand.
constexpr int kTransportKindCount = sizeof(kTransportKinds) / sizeof(kTransportKinds[0]);

// Text made only of blanks and tabs becomes empty, which is how "udp, ,tcp" is caught as holding
// an empty name.
std::string Trim(const std::string &text)
{
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

int FindTransportKind(const std::string &name)
{
  for (int i = 0; i < kTransportKindCount; i++)
    if (name == kTransportKinds[i].name)
      return i;
  return -1;
}

// Writes seconds only on success. "2.5" passes; "10s" fails on the leftover text, "1e999" on
// errno, "inf" and "nan" on isfinite. Zero is refused because it already means no limit in
// ReceiveOptions.
bool ParseDuration(const std::string &text, double &seconds)
{
  if (text.empty())
    return false;
  char *end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || *end != '\0' || !std::isfinite(value) || value <= 0)
    return false;
  seconds = value;
  return true;
}

// Only digits get through to strtoull, which would otherwise accept "-1" and wrap it to a huge
// number. 18446744073709551616 is one too large for 64 bits and fails through errno; zero fails
// because it means no limit.
bool ParseByteCount(const std::string &text, uint64_t &count)
{
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value == 0)
    return false;
  count = value;
  return true;
}

bool ParseSetting(const std::string &text, ParameterList &parameters, std::string &error)
{
  // The first '=' splits, so a value may hold more of them: "K=a=b" sets K to "a=b". "K=" sets an
  // empty value, while "=v" is refused for lack of a key.
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0)
  {
    error = "--set needs KEY=VALUE, got '" + text + "'";
    return false;
  }
  SetParameter(parameters, text.substr(0, equals), text.substr(equals + 1));
  return true;
}

// Splits "--name=value" into name and value; other arguments are left as they are.
bool SplitInlineValue(const std::string &argument, std::string &name, std::string &value)
{
  const size_t equals = argument.find('=');
  // Only the long form is split, at its first '=': "--set=K=V" gives "--set" and "K=V", while
  // "-o=x" stays whole and ends as an unknown option. On false the outputs are untouched, so the
  // caller presets name.
  if (argument.rfind("--", 0) != 0 || equals == std::string::npos)
    return false;
  name = argument.substr(0, equals);
  value = argument.substr(equals + 1);
  return true;
}

// Meant for a single pass, since index only moves forward. It keeps a reference to the argument
// vector, which must outlive it.
class ArgumentReader
{
public:
  explicit ArgumentReader(const std::vector<std::string> &arguments) : arguments(arguments) {}

  bool ParseAll(ParsedArguments &parsed)
  {
    ParameterList transports;
    ParameterList settings;
    bool optionsEnded = false;
    while (this->index < this->arguments.size())
    {
      // index steps past the argument before it is interpreted, so TakeValue finds the option's
      // value there.
      const std::string argument = this->arguments[this->index++];
      // Everything after "--" counts as a URL, and so does a lone "-". The empty argument is sent
      // the same way for TakeUrl to refuse, and is tested before argument[0] is read.
      if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-')
      {
        if (!this->TakeUrl(argument, parsed))
          return false;
        continue;
      }
      if (argument == "--")
      {
        optionsEnded = true;
        continue;
      }
      if (!this->ParseOption(argument, parsed, transports, settings))
        return false;
    }
    // Help and version need no URL, so they return before the URL checks, with options.parameters
    // still empty. A bad option anywhere on the line has already failed in the loop.
    if (parsed.options.help || parsed.options.version)
      return true;
    // Looked up only after the loop, so a URL argument is noticed whether it stands before or
    // after --url-env.
    if (!this->urlVariable.empty() && !this->TakeUrlFromEnvironment(parsed))
      return false;
    if (parsed.options.url.empty())
      return this->Fail(parsed, "no URL given");
    // Explicit settings win over what --transport derived.
    parsed.options.parameters = transports;
    // SetParameter replaces matching keys: with "--set RtspUdpPreference=3 --transport udp" the
    // list gives 0 and the setting then makes it 3.
    for (const auto &setting : settings)
      SetParameter(parsed.options.parameters, setting.first, setting.second);
    return true;
  }

private:
  bool Fail(ParsedArguments &parsed, const std::string &error)
  {
    parsed.error = error;
    return false;
  }

  bool TakeUrl(const std::string &argument, ParsedArguments &parsed)
  {
    if (!parsed.options.url.empty())
      return this->Fail(parsed, "more than one URL given ('" + parsed.options.url + "' and '" + argument + "')");
    if (argument.empty())
      return this->Fail(parsed, "empty URL");
    parsed.options.url = argument;
    return true;
  }

  // For scripts that must not put a password on a command line.
  bool TakeUrlFromEnvironment(ParsedArguments &parsed)
  {
    if (!parsed.options.url.empty())
      return this->Fail(parsed, "give the URL either as an argument or with --url-env, not both");
    const char *value = std::getenv(this->urlVariable.c_str());
    if (value == nullptr || *value == '\0')
      return this->Fail(parsed, "--url-env: the environment variable '" + this->urlVariable + "' is not set or empty");
    parsed.options.url = value;
    return true;
  }

  // The value of an option: inline after "=" or the next argument.
  bool TakeValue(const std::string &name, bool hasInline, const std::string &inlineValue, std::string &value,
                 ParsedArguments &parsed)
  {
    if (hasInline)
    {
      value = inlineValue;
      return true;
    }
    if (this->index >= this->arguments.size())
      return this->Fail(parsed, "option " + name + " needs a value");
    // The next argument is taken even when it begins with '-', which is what lets "-o -" select
    // standard output.
    value = this->arguments[this->index++];
    return true;
  }

  // A file or folder name: not empty.
  bool TakeText(const std::string &name, bool hasInline, const std::string &inlineValue, std::string &target,
                ParsedArguments &parsed)
  {
    if (!this->TakeValue(name, hasInline, inlineValue, target, parsed))
      return false;
    // "--output=" yields an empty value without running out of arguments. Let through, it would
    // read as the count-and-drop default.
    return !target.empty() || this->Fail(parsed, "option " + name + " needs a non-empty value");
  }

  // A repeated option overwrites its earlier value, except --set, whose settings accumulate.
  bool ParseOption(const std::string &argument, ParsedArguments &parsed, ParameterList &transports,
                   ParameterList &settings)
  {
    std::string name = argument;
    std::string inlineValue;
    const bool hasInline = SplitInlineValue(argument, name, inlineValue);
    ReceiveOptions &options = parsed.options;

    if (name == "-h" || name == "--help")
    {
      options.help = true;
      return true;
    }
    if (name == "--probe")
    {
      options.probe = true;
      return true;
    }
    if (name == "--version")
    {
      options.version = true;
      return true;
    }
    if (name == "-q" || name == "--quiet")
    {
      options.quiet = true;
      return true;
    }
    if (name == "--strict")
    {
      options.strict = true;
      return true;
    }

    if (name == "-o" || name == "--output")
      return this->TakeText(name, hasInline, inlineValue, options.output, parsed);
    if (name == "--log-dir")
      return this->TakeText(name, hasInline, inlineValue, options.logDir, parsed);
    if (name == "--stats")
      return this->TakeText(name, hasInline, inlineValue, options.statsPath, parsed);
    if (name == "--plugin")
      return this->TakeText(name, hasInline, inlineValue, options.pluginPath, parsed);
    if (name == "--url-env")
      return this->TakeText(name, hasInline, inlineValue, this->urlVariable, parsed);
    std::string value;
    if (name == "-t" || name == "--duration")
    {
      if (!this->TakeValue(name, hasInline, inlineValue, value, parsed))
        return false;
      return ParseDuration(value, options.durationSeconds) ||
             this->Fail(parsed, "--duration needs a positive number of seconds, got '" + value + "'");
    }
    if (name == "-n" || name == "--bytes")
    {
      if (!this->TakeValue(name, hasInline, inlineValue, value, parsed))
        return false;
      return ParseByteCount(value, options.byteLimit) ||
             this->Fail(parsed, "--bytes needs a positive whole number, got '" + value + "'");
    }
    if (name == "--transport")
    {
      if (!this->TakeValue(name, hasInline, inlineValue, value, parsed))
        return false;
      transports.clear();
      return SetTransportPreferences(value, transports, parsed.error);
    }
    if (name == "--set")
    {
      if (!this->TakeValue(name, hasInline, inlineValue, value, parsed))
        return false;
      return ParseSetting(value, settings, parsed.error);
    }
    return this->Fail(parsed, "unknown option '" + name + "'");
  }

  const std::vector<std::string> &arguments;
  size_t index = 0;
  std::string urlVariable;
};
} // namespace

ParsedArguments ParseArguments(const std::vector<std::string> &arguments)
{
  ParsedArguments parsed;
  ArgumentReader reader(arguments);
  parsed.ok = reader.ParseAll(parsed);
  return parsed;
}

// The whole list is checked before parameters is touched, so a refused list changes nothing. "udp,
// tcp" gives the order {1, 3, 0, 2}: RtspUdpPreference 0, RtspTcpPreference 1,
// RtspSameConnectionTcpPreference 2, RtspMulticastPreference 3.
bool SetTransportPreferences(const std::string &list, ParameterList &parameters, std::string &error)
{
  int order[kTransportKindCount];
  int named = 0;
  bool seen[kTransportKindCount] = {};
  size_t start = 0;
  // With <= an empty list or a trailing comma still gets a pass, which finds the empty name and
  // refuses it. After the last name start is size + 1, which ends the loop.
  while (start <= list.size())
  {
    const size_t comma = list.find(',', start);
    const size_t end = (comma == std::string::npos) ? list.size() : comma;
    const std::string name = Trim(list.substr(start, end - start));
    const int kind = FindTransportKind(name);
    if (name.empty())
    {
      error = "--transport: empty transport name in '" + list + "'";
      return false;
    }
    if (kind < 0)
    {
      error = "--transport: unknown transport '" + name + "' (choose from interleaved, udp, tcp, multicast)";
      return false;
    }
    // Refusing repeats also keeps named from running past the end of order.
    if (seen[kind])
    {
      error = "--transport: '" + name + "' named twice";
      return false;
    }
    seen[kind] = true;
    order[named++] = kind;
    start = end + 1;
  }
  for (int kind = 0; kind < kTransportKindCount; kind++)
    if (!seen[kind])
      order[named++] = kind;
  for (int preference = 0; preference < kTransportKindCount; preference++)
    SetParameter(parameters, kTransportKinds[order[preference]].key, std::to_string(preference));
  return true;
}

void SetParameter(ParameterList &parameters, const std::string &key, const std::string &value)
{
  for (auto &parameter : parameters)
  {
    // A replaced entry keeps its place and its first spelling: "a=1" followed by "A=2" leaves the
    // single entry a=2.
    if (strcasecmp(parameter.first.c_str(), key.c_str()) == 0)
    {
      parameter.second = value;
      return;
    }
  }
  parameters.emplace_back(key, value);
}

namespace
{
// A password shorter than "***" cannot take the mask in place: its characters become '*' instead.
std::string StarredLikeMask(const std::string &argument, const std::string &masked)
{
  size_t prefix = 0;
  while (prefix < argument.size() && argument[prefix] == masked[prefix])
    prefix++;
  size_t suffix = 0;
  // The bound stops the suffix from overlapping the prefix, so the length computed below cannot
  // wrap.
  while (suffix < argument.size() - prefix && argument[argument.size() - 1 - suffix] == masked[masked.size() - 1 - suffix])
    suffix++;
  std::string starred = argument;
  starred.replace(prefix, argument.size() - prefix - suffix, argument.size() - prefix - suffix, '*');
  return starred;
}
} // namespace

void HidePasswordsInArguments(int argc, char **argv)
{
  if (argc < 1 || argv == nullptr || argv[0] == nullptr)
    return;
  // The arguments lie one after the other, each ended by a NUL; the masked text is never longer
  // than the original, so it fits, and the freed end is cleared.
  char *const start = argv[0];
  char *const end = argv[argc - 1] + std::strlen(argv[argc - 1]) + 1;
  std::string rewritten;
  bool changed = false;
  for (int i = 0; i < argc; i++)
  {
    const std::string argument = argv[i];
    const std::string masked = MaskPassword(argument);
    changed = changed || masked != argument;
    // Either way the piece is no longer than the argument it replaces, which keeps the total
    // within the old memory.
    rewritten += (masked.size() <= argument.size()) ? masked : StarredLikeMask(argument, masked);
    rewritten += '\0';
  }
  if (!changed || rewritten.size() > static_cast<size_t>(end - start))
    return;
  std::memcpy(start, rewritten.data(), rewritten.size());
  std::memset(start + rewritten.size(), 0, static_cast<size_t>(end - start) - rewritten.size());
  size_t offset = 0;
  // Shorter text moves later arguments towards the start, so each pointer is set anew, using the
  // NULs added above to find the next one.
  for (int i = 0; i < argc; i++)
  {
    argv[i] = start + offset;
    offset += std::strlen(argv[i]) + 1;
  }
}

// The pointer refers to a string literal and is not to be freed. Option names and the default
// transport order are repeated by hand here.
const char *HelpText()
{
  return "Usage: velmora-receive [options] URL\n"
         "       velmora-receive --probe [options] URL\n"
         "\n"
         "Pulls an RTSP stream through the Velmora RTSP plug-in and writes the received bytes.\n"
         "\n"
         "Options:\n"
         "  -o, --output FILE      write the stream bytes to FILE ('-' for standard output);\n"
         "                         without it the bytes are counted and dropped\n"
         "  -t, --duration SECONDS stop after that long (TEARDOWN is sent)\n"
         "  -n, --bytes COUNT      stop after that many bytes (exactly COUNT are written)\n"
         "      --transport LIST   comma list of interleaved, udp, tcp, multicast: the order in which\n"
         "                         the transports are tried; kinds not named follow in their default\n"
         "                         order (interleaved, udp, multicast, tcp)\n"
         "      --set KEY=VALUE    a configuration parameter for the plug-in (repeatable), e.g.\n"
         "                         --set RtspReceiveDataTimeout=5000; wins over --transport\n"
         "      --log-dir DIR      data folder of the plug-in's log (the log folder is created below it);\n"
         "                         default: VELMORA_APPDATA, else $XDG_DATA_HOME, else ~/.local/share\n"
         "      --stats FILE       write one JSON object with the run's figures at the end\n"
         "                         ('-' for standard error)\n"
         "      --probe            connect, send OPTIONS and DESCRIBE, print the server, its methods and\n"
         "                         the session's tracks (with --stats: as JSON), set up nothing\n"
         "      --url-env NAME     take the URL from the environment variable NAME instead of the\n"
         "                         command line (the password stays out of ps)\n"
         "      --plugin PATH      the plug-in to load (default: the one installed or built with this tool)\n"
         "      --strict           exit with 5 when the plug-in dropped bytes because the output did not\n"
         "                         take the stream in time (without it such a run ends as otherwise)\n"
         "  -q, --quiet            no progress line and no summary\n"
         "      --version          the version, commit and build date, and the libcurl version\n"
         "  -h, --help             this text\n"
         "\n"
         "Ctrl-C or SIGTERM stop cleanly: TEARDOWN is sent, the output is closed, the stats are written;\n"
         "a second one within 1 s is the same request, a later one ends at once.\n"
         "A start that fails, or a stream that brings no byte for RtspReceiveDataTimeout ms, is opened\n"
         "again, up to RtspOpenConnectionMaximumAttempts attempts in all; an answer no attempt can change\n"
         "(credentials refused or missing, 401, 403, 404, 461 to every transport, a redirect loop) ends\n"
         "the run at once.\n"
         "\n"
         "Exit codes: 0 media arrived; 1 usage error (or the output or the --log-dir folder cannot be\n"
         "used); 2 URL refused; 3 could not start after all attempts; 4 no media arrived, or the stream\n"
         "stalled after all attempts; 5 bytes dropped with --strict.\n";
}
