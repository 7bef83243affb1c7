/*
 * Recovers the outcome of a session from log text. Each reader walks the log lines in order, picks
 * lines by level and fixed phrases, and cuts the values out between markers. The phrases must
 * match the logged wording exactly: a reworded message goes unnoticed and its fields stay empty,
 * zero or -1. Nothing is kept between calls, but the results fit together: the figures of
 * ReadNegotiatedSession can seed ReadTrackFigures, and WhyNoMedia falls back on the negotiated
 * transport when no line gives a reason.
 */
#include "tools/velmora-receive/SessionReport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
bool Mentions(const std::string &text, const char *needle)
{
  return text.find(needle) != std::string::npos;
}

// The text after `marker` up to `end` (to the end of the text when `end` is empty or missing).
std::string TextAfter(const std::string &text, const char *marker, const char *end = "")
{
  const size_t start = text.find(marker);
  // A missing marker and an empty value both give "", so callers cannot tell them apart; CountOf
  // turns either into 0 and NumberOr into its fallback.
  if (start == std::string::npos)
    return "";
  const size_t from = start + std::strlen(marker);
  const size_t stop = (*end == '\0') ? std::string::npos : text.find(end, from);
  return text.substr(from, stop == std::string::npos ? std::string::npos : stop - from);
}

// The level has to match exactly, while the prefix may stand anywhere in the message.
bool IsEngineLine(const LogLine &line, int level)
{
  return line.level == level && Mentions(line.message, "Velmora_Protocol_Rtsp: ");
}

int NumberOr(const std::string &text, int fallback)
{
  // One character other than a digit or minus sign rejects the whole text, so "90000 Hz" gives the
  // fallback instead of 90000.
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos)
    return fallback;
  return std::atoi(text.c_str());
}

uint64_t CountOf(const std::string &text)
{
  // strtoull stops at the first non-digit, so text after the number does no harm. That matters for
  // "; units dropped ", which is read to the end of the line.
  return text.empty() ? 0 : std::strtoull(text.c_str(), nullptr, 10);
}

// "video H264/90000 (payload type 96)": media, encoding name, clock rate and payload type.
TrackStats ParseNegotiatedTrack(const std::string &text)
{
  TrackStats track;
  // For "video H264/90000 (payload type 96)" the first space ends the media "video"; the rest
  // yields payload type 96, then "H264/90000" is split at the slash into format "H264" and clock
  // rate 90000.
  const size_t space = text.find(' ');
  track.media = text.substr(0, space);
  if (space == std::string::npos)
    return track;
  const std::string rest = text.substr(space + 1);
  track.payloadType = NumberOr(TextAfter(rest, "(payload type ", ")"), -1);
  // Without an encoding name, as in "video (payload type 96)", the parenthesis follows at once.
  // Returning here keeps "(payload" from being taken as the format.
  if (rest.rfind("(", 0) == 0)
    return track;
  const std::string format = rest.substr(0, rest.find(' '));
  const size_t slash = format.find('/');
  track.format = format.substr(0, slash);
  if (slash != std::string::npos)
    track.clockRate = NumberOr(format.substr(slash + 1), -1);
  return track;
}
} // namespace

NegotiatedSession ReadNegotiatedSession(const std::vector<LogLine> &lines)
{
  NegotiatedSession session;
  for (const LogLine &line : lines)
  {
    if (!IsEngineLine(line, kLogInfo) || !Mentions(line.message, "StartReceivingData(): "))
      continue;
    if (Mentions(line.message, "StartReceivingData(): negotiated: transport "))
    {
      // A new negotiation discards what earlier ones left, so after a reopen the result describes
      // the last session. It also means that track and delivering lines count only when they come
      // after this line.
      session = NegotiatedSession();
      session.transport = TextAfter(line.message, "negotiated: transport ", ",");
      session.url = TextAfter(line.message, ", url: ");
      continue;
    }
    if (Mentions(line.message, "StartReceivingData(): delivering: "))
    {
      session.delivering = TextAfter(line.message, "StartReceivingData(): delivering: ");
      continue;
    }
    const std::string track = TextAfter(line.message, "StartReceivingData(): track ");
    // The text here looks like "1: video H264/90000 (payload type 96)"; skipping the colon and the
    // space drops the track number, so tracks are kept in log order.
    const size_t colon = track.find(": ");
    if (!track.empty() && colon != std::string::npos)
    {
      // Both lists grow together, so the same index means the same track in each.
      session.tracks.push_back(track.substr(colon + 2));
      session.figures.push_back(ParseNegotiatedTrack(track.substr(colon + 2)));
    }
  }
  return session;
}

std::vector<TrackReception> ReadReception(const std::vector<LogLine> &lines)
{
  std::vector<TrackReception> tracks;
  for (const LogLine &line : lines)
  {
    if (!IsEngineLine(line, kLogInfo) || !Mentions(line.message, "CurlWorker(): RTP reception of track "))
      continue;
    const std::string counts = TextAfter(line.message, "CurlWorker(): RTP reception of track ");
    TrackReception track;
    unsigned long long delivered = 0, lost = 0, late = 0, duplicate = 0, reordered = 0, foreign = 0;
    unsigned whole = 0, hundredths = 0;
    // All ten conversions must succeed or the line is skipped, so a half-read line adds no entry.
    // The loss share is read as two integers only to get past it; "%%" matches a percent sign and
    // is not counted. The counts go through unsigned long long because %llu requires that type,
    // which uint64_t need not be.
    if (std::sscanf(counts.c_str(), "%u: delivered %llu, lost %llu (%u.%u %%), late %llu, duplicate %llu, reordered %llu, foreign %llu, jitter %u us",
                    &track.track, &delivered, &lost, &whole, &hundredths, &late, &duplicate, &reordered, &foreign,
                    &track.jitterMicroseconds) != 10)
      continue;
    track.delivered = delivered;
    track.lost = lost;
    track.late = late;
    track.duplicate = duplicate;
    track.reordered = reordered;
    track.foreign = foreign;
    tracks.push_back(track);
  }
  return tracks;
}

std::vector<TrackStats> ReadTrackFigures(const std::vector<LogLine> &lines, const std::vector<TrackStats> &negotiated)
{
  std::vector<TrackStats> tracks = negotiated;
  for (const LogLine &line : lines)
  {
    if (!IsEngineLine(line, kLogInfo) || !Mentions(line.message, "StopReceivingData(): track "))
      continue;
    const std::string text = TextAfter(line.message, "StopReceivingData(): track ");
    const int number = NumberOr(text.substr(0, text.find(':')), 0);
    // Unreadable numbers became 0 above and are dropped here. The upper bound keeps a wild number
    // in the log from growing the vector without limit.
    if (number < 1 || number > 64)
      continue;
    // A number beyond the negotiated tracks adds default entries up to it: number 3 over two
    // tracks makes three, and number 3 lands at index 2.
    if (tracks.size() < static_cast<size_t>(number))
      tracks.resize(static_cast<size_t>(number));
    TrackStats &track = tracks[static_cast<size_t>(number) - 1];
    track.media = TextAfter(text, "media ", ";");
    const std::string format = TextAfter(text, "; format ", ";");
    // The log's word "none" becomes the empty string, which the JSON form shows as null.
    track.format = (format == "none") ? "" : format;
    track.clockRate = NumberOr(TextAfter(text, "; clock rate ", ";"), -1);
    track.payloadType = NumberOr(TextAfter(text, "; payload type ", ";"), -1);
    track.packets = CountOf(TextAfter(text, "; packets ", ";"));
    track.unitsDelivered = CountOf(TextAfter(text, "; units delivered ", ";"));
    track.unitsDropped = CountOf(TextAfter(text, "; units dropped "));
  }
  return tracks;
}

std::string StreamEndOf(const std::vector<LogLine> &lines)
{
  // The first end-of-stream line decides; later ones are not looked at.
  for (const LogLine &line : lines)
  {
    if (!IsEngineLine(line, kLogInfo) || !Mentions(line.message, "CurlWorker(): end of stream: "))
      continue;
    return Mentions(line.message, "RTCP BYE") ? "end of stream: BYE" : "end of stream: connection closed";
  }
  return "";
}

std::string WhyNoMedia(const std::vector<LogLine> &lines, const NegotiatedSession &session)
{
  // The earliest matching warning in the log wins, whatever the order of the tests below.
  for (const LogLine &line : lines)
  {
    if (!IsEngineLine(line, kLogWarning))
      continue;
    if (Mentions(line.message, "UDP datagram dropped: from unexpected sender"))
      return "the datagrams came from an unexpected sender";
    if (Mentions(line.message, "RTP packet dropped: a payload type the track's media description does not list"))
      return "the server's RTP packets are of a payload type its description does not list";
    if (Mentions(line.message, "RTP packet dropped: not the track's source"))
      return "the server's RTP packets are of another source than the one it named";
    if (Mentions(line.message, "RTP packet dropped: not on the track's data channel or port"))
      return "the server's RTP packets came on a channel or port the session did not set up for them";
    if (Mentions(line.message, "dropped: cannot be parsed or refused") || Mentions(line.message, "frame dropped: its packets were refused"))
      return "the server's packets could not be read as RTP";
  }
  // Reached only when no warning matched, so silence on UDP is the one clue left.
  if (session.transport == "udp")
    return "no datagram from the server; a firewall may drop UDP, try --transport interleaved";
  return "";
}

std::string WhyMediaStopped(const std::vector<LogLine> &lines, const std::string &server)
{
  for (const LogLine &line : lines)
  {
    // Keeps the levels from error to warning, which relies on kLogError not being numerically
    // above kLogWarning.
    if (line.level < kLogError || line.level > kLogWarning)
      continue;
    // "keep-alive RTSP GET_PARAMETER response status code not success: 454 (Session Not Found)"
    // gives "session expired (454 Session Not Found to GET_PARAMETER)".
    if (Mentions(line.message, "keep-alive RTSP ") && Mentions(line.message, "response status code not success: 454"))
      return "session expired (454 " + TextAfter(line.message, "not success: 454 (", ")") + " to " +
             TextAfter(line.message, "keep-alive RTSP ", " response") + ")";
    // Only errors given in words count as a reset; one logged as a hexadecimal code is passed over
    // and the search goes on.
    if (Mentions(line.message, "CurlWorker(): error while receiving data: ") &&
        !Mentions(line.message, "error while receiving data: 0x"))
      return "connection reset by " + server;
  }
  return "";
}
