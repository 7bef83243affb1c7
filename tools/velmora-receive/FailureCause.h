#pragma once

// Turns what the plug-in logged about a failed run into one line in the user's words
// ("connection refused by 127.0.0.1:8554", "server answered 404 Not Found to DESCRIBE").

#include "tools/velmora-receive/PluginLog.h"

#include <string>
#include <vector>

// "host:port" of an rtsp:// URL (port 554 when the URL gives none); empty when the URL has no
// host.
std::string ServerOfUrl(const std::string &url);

// The cause named by the most telling of the lines (Error, Warning and Info lines are read;
// Verbose lines carry the server's raw text and are not). Empty when no line tells anything.
std::string DescribeFailure(const std::vector<LogLine> &lines, const std::string &server);

// True for a cause no further attempt can change: the credentials refused or missing, an
// authentication the client cannot answer, a redirect loop or too many redirects, a 401, 403 or
// 404 answer, and 461 to every transport kind. Time-outs, refused or lost connections and 5xx
// answers are not.
bool IsPermanentFailure(const std::string &cause);
