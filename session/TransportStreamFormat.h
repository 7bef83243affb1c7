#pragma once

// Whether a media description carries an MPEG transport stream (payload type 33, or a dynamic
// payload type named MP2T): such a track's payload is already what the host receives, and a
// session whose first track is one passes its bytes through unchanged.

class CMediaDescription;

bool IsTransportStreamFormat(const CMediaDescription *media);
