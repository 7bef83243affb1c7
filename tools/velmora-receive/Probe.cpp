/*
 * Rebuilds a server's description from log messages and formats it as text or JSON.
 * ReadProbeReport takes headers from verbose messages that hold a raw answer, and the URL and
 * tracks from info messages, where Field cuts values out between fixed phrases. Those phrases must
 * match the logged wording exactly, because one that is not found gives an empty value and no
 * error. The report keeps the text as logged; escaping control characters is left to the two
 * formatters.
 */
#include "tools/velmora-receive/Probe.h"

#include "tools/velmora-receive/Stats.h"
#include "tools/velmora-receive/UrlCheck.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
// The carriage return is in the set because HeaderValue splits at the line feed alone. Once a
// first character is found, the search for the last one cannot fail.
std::string Trimmed(const std::string &text)
{
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos)
    return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The value of the first header line `name: value` of a raw answer (names ignore case).
std::string HeaderValue(const std::string &answer, const char *name)
{
  size_t start = 0;
  const size_t length = std::strlen(name);
  while (start < answer.size())
  {
    size_t end = answer.find('\n', start);
    if (end == std::string::npos)
      end = answer.size();
    const std::string line = answer.substr(start, end - start);
    // The colon must follow the name directly, so "Server" does not match "Server-Info: x". The
    // size test comes first to keep line[length] inside the text.
    if (line.size() > length && strncasecmp(line.c_str(), name, length) == 0 && line[length] == ':')
      return Trimmed(line.substr(length + 1));
    start = end + 1;
  }
  return "";
}

// Returns what lies between the first occurrence of the name and the next end mark. An empty end
// mark, or one that is not found, takes the rest of the text.
std::string Field(const std::string &text, const char *name, const char *end = "; ")
{
  const size_t start = text.find(name);
  if (start == std::string::npos)
    return "";
  const size_t from = start + std::strlen(name);
  const size_t stop = (*end == '\0') ? std::string::npos : text.find(end, from);
  return text.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
}

ProbedTrack ParseTrack(const std::string &text)
{
  ProbedTrack track;
  track.media = Field(text, "media ");
  track.format = Field(text, "; format ");
  track.payloadType = std::atoi(Field(text, "; payload type ").c_str());
  track.clockRate = std::atoi(Field(text, "; clock rate ").c_str());
  const std::string deliverable = Field(text, "; deliverable ");
  track.deliverable = deliverable == "yes";
  // Cuts the reason out of the parentheses: "no (codec)" has 10 characters, so 5 are taken from
  // position 4, giving "codec". An empty reason is not taken.
  if (!track.deliverable && deliverable.size() > 5 && deliverable.rfind("no (", 0) == 0)
    track.why = deliverable.substr(4, deliverable.size() - 5);
  // Read to the end of the text, so a "; " inside the control URL does not cut it short; this
  // field therefore has to come last in the message.
  track.control = Field(text, "; control ", "");
  return track;
}

std::string Number(int value)
{
  return value < 0 ? "null" : std::to_string(value);
}
} // namespace

ProbeReport ReadProbeReport(const std::vector<LogLine> &lines)
{
  ProbeReport report;
  for (const LogLine &line : lines)
  {
    const size_t raw = line.message.find("CurlWorker(): RTSP response:\n");
    if (line.level == kLogVerbose && raw != std::string::npos)
    {
      // 29 is the length of the marker including its line feed, so the answer begins with its
      // first line. Change both together.
      const std::string answer = line.message.substr(raw + 29);
      // The first answer with a value wins; one without the header leaves the field open for a
      // later answer.
      if (report.server.empty())
        report.server = HeaderValue(answer, "Server");
      if (report.methods.empty())
        report.methods = HeaderValue(answer, "Public");
      continue;
    }
    if (line.level != kLogInfo || line.message.find("StartReceivingData(): described: ") == std::string::npos)
      continue;
    if (line.message.find("described: url: ") != std::string::npos)
    {
      report.described = true;
      report.url = Field(line.message, "described: url: ", ", tracks: ");
      continue;
    }
    // For "described: track 1: media video; format H264" this gives "1: media video; format H264",
    // and the text after the first ": " is parsed. The logged number is dropped: the tracks keep
    // the order of their messages.
    const std::string track = Field(line.message, "described: track ", "");
    const size_t colon = track.find(": ");
    if (colon != std::string::npos)
      report.tracks.push_back(ParseTrack(track.substr(colon + 2)));
  }
  return report;
}

std::string FormatProbeText(const ProbeReport &report)
{
  std::vector<std::string> lines;
  lines.push_back("server: " + (report.server.empty() ? std::string("(no Server header)") : report.server));
  lines.push_back("methods: " + (report.methods.empty() ? std::string("(no Public header)") : report.methods));
  lines.push_back("url: " + report.url);
  lines.push_back("tracks: " + std::to_string(report.tracks.size()));
  for (size_t i = 0; i < report.tracks.size(); i++)
  {
    const ProbedTrack &track = report.tracks[i];
    std::string line = "track " + std::to_string(i + 1) + ": " + track.media + " " + track.format;
    line += ", payload type " + (track.payloadType < 0 ? std::string("none") : std::to_string(track.payloadType));
    line += ", clock rate " + (track.clockRate < 0 ? std::string("unknown") : std::to_string(track.clockRate));
    line += ", control " + track.control;
    line += track.deliverable ? ", deliverable" : ", not deliverable: " + track.why;
    lines.push_back(line);
  }
  std::string text;
  for (const std::string &line : lines)
    text += EscapeControlCharacters(MaskPassword(line)) + "\n";
  return text;
}

std::string FormatProbeJson(const ProbeReport &report, const std::string &url, int exitCode, const std::string &error)
{
  // Empty text becomes null and not "", so a reader can tell a missing value without comparing
  // strings.
  auto string = [](const std::string &text) { return text.empty() ? std::string("null") : JsonString(EscapeControlCharacters(text)); };
  std::string json = "{\"url\":" + string(MaskPassword(url));
  json += ",\"exit_code\":" + std::to_string(exitCode);
  json += ",\"server\":" + string(report.server);
  json += ",\"methods\":[";
  size_t start = 0;
  // "OPTIONS, PLAY" is cut at 7, then from 8 to the end, and trimming removes the space. The last
  // piece moves start past the size, which ends the loop; with no methods the array stays empty.
  for (bool first = true; start < report.methods.size(); first = false)
  {
    const size_t comma = report.methods.find(',', start);
    const size_t end = (comma == std::string::npos) ? report.methods.size() : comma;
    json += (first ? "" : ",") + string(Trimmed(report.methods.substr(start, end - start)));
    start = end + 1;
  }
  json += "]";
  json += ",\"final_url\":" + string(MaskPassword(report.url));
  json += ",\"tracks\":[";
  for (size_t i = 0; i < report.tracks.size(); i++)
  {
    const ProbedTrack &track = report.tracks[i];
    json += (i > 0 ? ",{" : "{");
    json += "\"media\":" + string(track.media) + ",\"format\":" + string(track.format);
    json += ",\"payload_type\":" + Number(track.payloadType) + ",\"clock_rate\":" + Number(track.clockRate);
    json += ",\"control\":" + string(MaskPassword(track.control));
    json += std::string(",\"deliverable\":") + (track.deliverable ? "true" : "false") + ",\"why\":" + string(track.why) + "}";
  }
  json += "],\"error\":" + string(MaskPassword(error));
  return json + "}\n";
}
