#pragma once

// --probe: what a server offers for a URL, read from the plug-in's log after a start that ended
// with DESCRIBE ("RtspDescribeOnly"): the server, its methods and the session's tracks.

#include "tools/velmora-receive/PluginLog.h"

#include <string>
#include <vector>

struct ProbedTrack
{
  std::string media;       // "video"
  std::string format;      // "MP2T"; "unknown" without rtpmap
  int payloadType = -1;    // -1: none
  int clockRate = -1;      // -1: none
  bool deliverable = false;
  std::string why;         // why not deliverable
  std::string control;     // the control URL, "none" without one
};

struct ProbeReport
{
  bool described = false;  // the plug-in logged the described session
  std::string server;      // the Server header; empty when the server sent none
  std::string methods;     // the Public header of the OPTIONS answer
  std::string url;         // the URL described (after redirects), password masked
  std::vector<ProbedTrack> tracks;
};

ProbeReport ReadProbeReport(const std::vector<LogLine> &lines);

// The report for a person: one line per fact, one per track.
std::string FormatProbeText(const ProbeReport &report);

// The report as one JSON object: url, exit_code, server, methods, final_url, tracks (objects with
// media, format, payload_type, clock_rate, control, deliverable, why) and error.
std::string FormatProbeJson(const ProbeReport &report, const std::string &url, int exitCode, const std::string &error);
