/*
 * Joins macros fixed at build time with the libcurl version asked for at run time into one
 * printable text.
 */
#include "tools/velmora-receive/Version.h"

// VELMORA_VERSION, VELMORA_COMMIT and VELMORA_BUILD_DATE, written at build time.
#include "VelmoraBuildInfo.h"

#include <curl/curl.h>

std::string VersionText()
{
  // With an empty commit the line would otherwise read "(commit , built ...".
  const std::string commit = VELMORA_COMMIT[0] != '\0' ? VELMORA_COMMIT : "unknown";
  const char *const curl = curl_version();
  return std::string("velmora-receive ") + VELMORA_VERSION + " (commit " + commit + ", built " + VELMORA_BUILD_DATE +
         ")\n" + (curl != nullptr ? curl : "libcurl (version unknown)") + "\n";
}
