#pragma once

// Resolution of a URL reference against a base URL, the way a browser or any HTTP client follows
// a relative "Location": "other" against "rtsp://h/a/b" is "rtsp://h/a/other", "/x" keeps the
// scheme and host, "//h2/x" keeps only the scheme, "?q" keeps the path, and "." and ".." segments
// are removed. (CombineUrl is a different, simpler join: a control URL appended to a base.)

// A new string for the caller, or null for a null argument or a base without scheme. A reference
// with a scheme of its own is taken as it stands (its dot segments removed).
wchar_t *ResolveUrlReference(const wchar_t *base, const wchar_t *reference);
