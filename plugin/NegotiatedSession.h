#pragma once

// What a started session agreed with the server, logged at Info for the host's user: the transport
// kind, each track's media and format, and the URL the session plays.

#include "common/Logger.h"
#include "platform/Types.h"

class CRtspCurlInstance;

// Logs "negotiated: transport <kind>, <n> track(s), url: <url>" and one "track <i>: ..." line per
// track. Takes the engine's data mutex while it reads the tracks.
void LogNegotiatedSession(CLogger *logger, const wchar_t *module, const wchar_t *method, CRtspCurlInstance *engine,
                          HANDLE dataMutex);

// After a start that ended with DESCRIBE: "described: url: <url>, tracks: <n>" and per track
// "described: track <i>: media <m>; format <f>; payload type <p>; clock rate <c>; deliverable
// <yes|no (why)>; control <url>".
void LogDescribedSession(CLogger *logger, const wchar_t *module, const wchar_t *method, CRtspCurlInstance *engine,
                         HANDLE dataMutex);

// At the stop, per track: "track <i>: media <m>; format <delivered as, or none>; clock rate <c>;
// payload type <p>; packets <n>; units delivered <n>; units dropped <n>".
void LogDeliveredTracks(CLogger *logger, const wchar_t *module, const wchar_t *method, CRtspCurlInstance *engine, HANDLE dataMutex);
