#pragma once

// The figures of one run and their JSON form (--stats).

#include <cstdint>
#include <string>
#include <vector>

// What the plug-in counted of one track's RTP packets (its summary at the end of a session).
struct TrackReception
{
  unsigned track = 0; // from 1
  uint64_t delivered = 0;
  uint64_t lost = 0;
  uint64_t late = 0;
  uint64_t duplicate = 0;
  uint64_t reordered = 0;
  uint64_t foreign = 0;
  unsigned jitterMicroseconds = 0;
};

// One set-up track as --stats shows it: what it carries and how much of it was delivered.
struct TrackStats
{
  std::string media;  // "video"
  std::string format; // as delivered: "H264", "AAC", "MPA", "MP2T"; empty when unknown or not delivered
  int clockRate = -1;
  int payloadType = -1;
  uint64_t packets = 0;
  uint64_t unitsDelivered = 0;
  uint64_t unitsDropped = 0;
};

struct ReceiveStats
{
  std::string url; // as given; shown with its password masked
  int exitCode = 0;
  uint64_t bytes = 0;
  uint64_t packets = 0;
  uint64_t droppedBytes = 0; // dropped by the plug-in because the output was too slow
  double seconds = 0;
  bool endOfStream = false;
  bool finalLengthKnown = false;
  int64_t finalLength = 0;
  unsigned attempts = 0;
  std::string error; // empty: none
  // What the last session that started negotiated (empty: none started or the log did not say).
  std::string transport;
  std::vector<std::string> tracks; // "video H264/90000 (payload type 96)", for the summary
  std::vector<TrackStats> trackStats; // the "tracks" of the JSON form
  std::string finalUrl;
  // duration, bytes, signal, end of stream: BYE, end of stream: connection closed, stalled,
  // output closed; empty when no stream ran.
  std::string endReason;
  // Per track of the last session that played (empty: none, or the log did not say).
  std::vector<TrackReception> rtp;
};

// "lost 462 packets (0.98 %)": the packets lost in all tracks, and their share of the packets
// delivered and lost; empty when none was lost.
std::string DescribeLoss(const std::vector<TrackReception> &rtp);

// The URL with the password of "scheme://user:password@" shown as "***".
std::string MaskPassword(const std::string &text);

// The text as a quoted JSON string, control characters escaped.
std::string JsonString(const std::string &text);

double MegabitsPerSecond(uint64_t bytes, double seconds);

// "session: interleaved, 1 track (video MP2T/90000 (payload type 33)), url rtsp://h/x, ended by
// duration": what was negotiated and why the stream ended, for the summary.
std::string DescribeSession(const ReceiveStats &stats);

// "video H264 + audio MPA": the tracks for the progress line; empty without tracks.
std::string TrackLabel(const std::vector<TrackStats> &tracks);

// One JSON object on one line, with a final newline.
std::string FormatStatsJson(const ReceiveStats &stats);
