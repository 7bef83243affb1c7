#pragma once

// What the plug-in's log says about a session that started: what was negotiated, how the stream
// ended, and why no media (or no more media) arrived.

#include "tools/velmora-receive/PluginLog.h"
#include "tools/velmora-receive/Stats.h"

#include <string>
#include <vector>

struct NegotiatedSession
{
  std::string transport;           // "interleaved", "udp", "tcp"; empty when the log did not say
  std::vector<std::string> tracks; // "video MP2T/90000 (payload type 33)", one per track
  std::string url;                 // the URL the session plays (after redirects), password masked
  std::vector<TrackStats> figures; // the tracks' fields as far as the negotiation tells (no counts)
  std::string delivering;          // "video H264 + audio AAC": what the host receives of them
};

// From the plug-in's "negotiated: ..." line and its "track N: ..." lines.
NegotiatedSession ReadNegotiatedSession(const std::vector<LogLine> &lines);

// From the engine's "RTP reception of track N: delivered ..." lines at the end of a session, one
// per track.
std::vector<TrackReception> ReadReception(const std::vector<LogLine> &lines);
// The tracks' figures from the plug-in's "track N: media ...; packets ..." lines at the stop, over
// what the negotiation told; the negotiated ones when the stop logged none.
std::vector<TrackStats> ReadTrackFigures(const std::vector<LogLine> &lines, const std::vector<TrackStats> &negotiated);

// "end of stream: BYE" or "end of stream: connection closed" from the engine's end-of-stream
// line; empty when there is none.
std::string StreamEndOf(const std::vector<LogLine> &lines);

// Why a session that played delivered nothing, when the log and the negotiation tell; else empty.
std::string WhyNoMedia(const std::vector<LogLine> &lines, const NegotiatedSession &session);

// Why media stopped coming ("connection reset by 127.0.0.1:8554", "session expired (454 Session
// Not Found to GET_PARAMETER)"); empty when the log names nothing.
std::string WhyMediaStopped(const std::vector<LogLine> &lines, const std::string &server);
