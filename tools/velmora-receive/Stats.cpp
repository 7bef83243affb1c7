/*
 * Turns the figures of a run into text, as short phrases for people and as one JSON line for
 * programs. FormatStatsJson builds the object by hand: strings go through JsonString for quoting,
 * and values that are not known become null instead of a made-up number. URLs and the error text
 * pass through MaskPassword before they are quoted. The functions only read their arguments and
 * share no state, so they can be called in any order.
 */
#include "tools/velmora-receive/Stats.h"

#include "common/StringHelpers.h"
#include "platform/TextConversion.h"

#include <cstdio>

namespace
{
std::string OptionalString(const std::string &text)
{
  // Empty stands for unknown in these figures, so it becomes a bare null and not the string "".
  return text.empty() ? std::string("null") : JsonString(text);
}

std::string Fixed3(double value)
{
  char text[64];
  std::snprintf(text, sizeof(text), "%.3f", value);
  return text;
}
} // namespace

std::string JsonString(const std::string &text)
{
  std::string out = "\"";
  for (const char c : text)
  {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20. The
    // unsigned copy keeps them out, so UTF-8 sequences are copied unchanged.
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

std::string MaskPassword(const std::string &text)
{
  // MaskUrlPassword takes a wide string, hence the conversion from UTF-8 and back.
  const std::wstring wide = Utf8ToWideString(text.c_str());
  CWideString masked(MaskUrlPassword(wide.c_str()));
  return masked == nullptr ? text : WideToUtf8String(masked);
}

double MegabitsPerSecond(uint64_t bytes, double seconds)
{
  // 1250000 bytes in 10 seconds give 1.0. A run without duration gives 0 instead of a division by
  // zero, whose infinity or NaN JSON cannot express.
  return seconds > 0 ? static_cast<double>(bytes) * 8.0 / seconds / 1e6 : 0.0;
}

std::string DescribeSession(const ReceiveStats &stats)
{
  std::string text = "session: " + stats.transport + ", " + std::to_string(stats.tracks.size()) +
                     (stats.tracks.size() == 1 ? " track" : " tracks");
  // Two tracks come out as " (a; b)"; without tracks the loop adds no parentheses at all.
  for (size_t i = 0; i < stats.tracks.size(); i++)
    text += (i == 0 ? " (" : "; ") + stats.tracks[i] + (i + 1 == stats.tracks.size() ? ")" : "");
  if (!stats.finalUrl.empty())
    text += ", url " + stats.finalUrl;
  if (!stats.endReason.empty())
    text += ", ended by " + stats.endReason;
  return text;
}

std::string DescribeLoss(const std::vector<TrackReception> &rtp)
{
  uint64_t lost = 0;
  uint64_t delivered = 0;
  for (const TrackReception &track : rtp)
  {
    lost += track.lost;
    delivered += track.delivered;
  }
  // Leaving here also guarantees a divisor above zero below. With 1 lost and 199 delivered the
  // text is "lost 1 packet (0.50 %)".
  if (lost == 0)
    return "";
  char text[96];
  std::snprintf(text, sizeof(text), "lost %llu packet%s (%.2f %%)", static_cast<unsigned long long>(lost), lost == 1 ? "" : "s",
                100.0 * static_cast<double>(lost) / static_cast<double>(lost + delivered));
  return text;
}

std::string TrackLabel(const std::vector<TrackStats> &tracks)
{
  std::string label;
  // A track without a known format shows its media alone, and " + " goes only between entries.
  for (const TrackStats &track : tracks)
    label += (label.empty() ? "" : " + ") + track.media + (track.format.empty() ? "" : " " + track.format);
  return label;
}

std::string FormatStatsJson(const ReceiveStats &stats)
{
  std::string json = "{";
  json += "\"url\":" + JsonString(MaskPassword(stats.url));
  json += ",\"exit_code\":" + std::to_string(stats.exitCode);
  json += ",\"bytes\":" + std::to_string(stats.bytes);
  json += ",\"packets\":" + std::to_string(stats.packets);
  json += ",\"dropped_bytes\":" + std::to_string(stats.droppedBytes);
  json += ",\"seconds\":" + Fixed3(stats.seconds);
  // Derived from the two figures just written, so it stays consistent with them apart from
  // rounding.
  json += ",\"mbit_per_s\":" + Fixed3(MegabitsPerSecond(stats.bytes, stats.seconds));
  // The std::string wrapper is needed because two plain character pointers cannot be joined with
  // +.
  json += std::string(",\"end_of_stream\":") + (stats.endOfStream ? "true" : "false");
  // A length of 0 can be real, so the flag and not the value decides on null.
  json += ",\"final_length\":" + (stats.finalLengthKnown ? std::to_string(stats.finalLength) : std::string("null"));
  json += ",\"attempts\":" + std::to_string(stats.attempts);
  // An error message may quote the URL, so it is masked like one.
  json += ",\"error\":" + OptionalString(MaskPassword(stats.error));
  json += ",\"transport\":" + OptionalString(stats.transport);
  json += ",\"tracks\":[";
  for (size_t i = 0; i < stats.trackStats.size(); i++)
  {
    const TrackStats &track = stats.trackStats[i];
    json += (i > 0 ? ",{" : "{");
    json += "\"media\":" + OptionalString(track.media);
    json += ",\"format\":" + OptionalString(track.format);
    // Negative means unknown here and for the payload type, where 0 is a valid number and must be
    // printed.
    json += ",\"clock_rate\":" + (track.clockRate < 0 ? std::string("null") : std::to_string(track.clockRate));
    json += ",\"payload_type\":" + (track.payloadType < 0 ? std::string("null") : std::to_string(track.payloadType));
    json += ",\"packets\":" + std::to_string(track.packets);
    json += ",\"units_delivered\":" + std::to_string(track.unitsDelivered);
    json += ",\"units_dropped\":" + std::to_string(track.unitsDropped) + "}";
  }
  json += "]";
  json += ",\"final_url\":" + OptionalString(MaskPassword(stats.finalUrl));
  json += ",\"end_reason\":" + OptionalString(stats.endReason);
  json += ",\"rtp\":[";
  for (size_t i = 0; i < stats.rtp.size(); i++)
  {
    const TrackReception &track = stats.rtp[i];
    // The track number is written out because an entry's position need not match it: ReadReception
    // adds entries only for lines it could read.
    json += std::string(i > 0 ? "," : "") + "{\"track\":" + std::to_string(track.track) + ",\"delivered\":" + std::to_string(track.delivered) +
            ",\"lost\":" + std::to_string(track.lost) + ",\"late\":" + std::to_string(track.late) +
            ",\"duplicate\":" + std::to_string(track.duplicate) + ",\"reordered\":" + std::to_string(track.reordered) +
            ",\"foreign\":" + std::to_string(track.foreign) + ",\"jitter_us\":" + std::to_string(track.jitterMicroseconds) + "}";
  }
  json += "]";
  return json + "}\n";
}
