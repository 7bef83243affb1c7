#pragma once

// Ready-made scripts for the scripted RTSP server: the answers a well-behaved server gives to
// OPTIONS, DESCRIBE, SETUP and PLAY, and the script of a whole one-track session over interleaved
// TCP or UDP. Tests change single steps by writing their own script from the same pieces.

#include "ScriptedRtspServer.h"

#include <string>

namespace testsupport
{
constexpr const char *kScriptedSession = "12345678";

// An SDP with one MPEG-TS video section per control value ("*" style values allowed).
std::string ScriptedSdp(const std::vector<std::string> &controls);
std::string OptionsAnswer();
// 200 OK with the SDP body; contentBase empty leaves Content-Base out.
std::string DescribeAnswer(const std::string &sdp, const std::string &contentBase,
                           const std::string &contentType = "application/sdp");
// 200 OK with Transport and Session headers.
std::string SetupAnswer(const std::string &transport, const std::string &session = kScriptedSession);
std::string PlayAnswer(const std::string &session = kScriptedSession);

// Steps: read a request of the method, answer with the text ("{cseq}" filled in).
void ExpectAndAnswer(ScriptedRtspServer &server, const std::string &method, const std::string &answer);
// Steps: read a UDP SETUP and answer with its own client ports and the server's UDP sockets
// dataSocket and controlSocket as server ports.
void ExpectUdpSetup(ScriptedRtspServer &server, size_t dataSocket, size_t controlSocket,
                    const std::string &session = kScriptedSession);

// OPTIONS, DESCRIBE (one track, control "trackID=0" under base "<url>/") and SETUP interleaved on
// channels 0-1, PLAY. After it the script may send frames.
void ScriptInterleavedSession(ScriptedRtspServer &server, const std::string &path = "/test");
// The same with a UDP SETUP answered from two new UDP sockets of the server; answers the index
// of the data socket (the control socket is the next one).
size_t ScriptUdpSession(ScriptedRtspServer &server, const std::string &path = "/test");
} // namespace testsupport
