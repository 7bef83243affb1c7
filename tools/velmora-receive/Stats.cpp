#include "tools/velmora-receive/Stats.h"

#include "common/StringHelpers.h"
#include "platform/TextConversion.h"

#include <cstdio>

namespace
{
std::string JsonString(const std::string &text)
{
  std::string out = "\"";
  for (const char c : text)
  {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\')
    {
      out += '\\';
      out += c;
    }
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (byte < 0x20)
    {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    }
    else
      out += c;
  }
  return out + "\"";
}

std::string Fixed3(double value)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%.3f", value);
  return text;
}
} // namespace

std::string MaskPassword(const std::string &text)
{
  const std::wstring wide = Utf8ToWideString(text.c_str());
  CWideString masked(MaskUrlPassword(wide.c_str()));
  return masked == nullptr ? text : WideToUtf8String(masked);
}

double MegabitsPerSecond(uint64_t bytes, double seconds)
{
  return seconds > 0 ? static_cast<double>(bytes) * 8.0 / seconds / 1e6 : 0.0;
}

std::string FormatStatsJson(const ReceiveStats &stats)
{
  std::string json = "{";
  json += "\"url\":" + JsonString(MaskPassword(stats.url));
  json += ",\"exit_code\":" + std::to_string(stats.exitCode);
  json += ",\"bytes\":" + std::to_string(stats.bytes);
  json += ",\"packets\":" + std::to_string(stats.packets);
  json += ",\"seconds\":" + Fixed3(stats.seconds);
  json += ",\"mbit_per_s\":" + Fixed3(MegabitsPerSecond(stats.bytes, stats.seconds));
  json += std::string(",\"end_of_stream\":") + (stats.endOfStream ? "true" : "false");
  json += ",\"final_length\":" + (stats.finalLengthKnown ? std::to_string(stats.finalLength) : std::string("null"));
  json += ",\"attempts\":" + std::to_string(stats.attempts);
  json += ",\"error\":" + (stats.error.empty() ? std::string("null") : JsonString(MaskPassword(stats.error)));
  return json + "}\n";
}
