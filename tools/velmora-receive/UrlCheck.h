#pragma once

// The URL check made before anything is sent: a URL that cannot stand as the target of an RTSP
// request line is refused with the reason, and text from outside is made safe to print.

#include <string>

// Why the URL cannot be pulled ("raw space at character 23 (write it as %20)", "port 70000 is out
// of range (1-65535)", ...); empty when it can. User-info is everything before the last '@' of the
// authority.
std::string FindUrlProblem(const std::string &url);

// The text with every control character (below 0x20, DEL, and the C1 range of UTF-8) written as
// "\xNN", so that a terminal shows it instead of obeying it.
std::string EscapeControlCharacters(const std::string &text);
