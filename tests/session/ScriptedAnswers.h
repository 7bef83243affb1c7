#pragma once

// Scripted answers of the tests of protected and moved streams: a one-track server whose answers a
// test can take over (a 401, a redirect), the credentials the tests use, and an independent check
// of Digest answers.

#include "SessionTestSupport.h"

#include "auth/Md5Hash.h"
#include "auth/Sha256Hash.h"

#include <cstdio>
#include <map>

namespace sessiontest
{
inline const char kUser[] = "viewer";
inline const char kPassword[] = "p@ss:w%rd";
// The URL form of the credentials: the password percent-encoded.
inline const char kUserInfo[] = "viewer:p%40ss%3Aw%25rd@";

inline std::string WithUserInfo(const std::string &url, const std::string &userInfo = kUserInfo)
{
  return "rtsp://" + userInfo + url.substr(7);
}

// The parameters of a "Digest ..." value (quotes removed).
inline std::map<std::string, std::string> DigestParameters(const std::string &value)
{
  std::map<std::string, std::string> parameters;
  if (value.rfind("Digest ", 0) != 0)
    return parameters;
  size_t at = 7;
  while (at < value.size())
  {
    while (at < value.size() && (value[at] == ' ' || value[at] == ','))
      at++;
    const size_t equals = value.find('=', at);
    if (equals == std::string::npos)
      break;
    const std::string name = value.substr(at, equals - at);
    at = equals + 1;
    std::string text;
    if (at < value.size() && value[at] == '"')
    {
      for (at++; at < value.size() && value[at] != '"'; at++)
        text += (value[at] == '\\' && at + 1 < value.size()) ? value[++at] : value[at];
      at++;
    }
    else
      while (at < value.size() && value[at] != ',')
        text += value[at++];
    parameters[name] = text;
  }
  return parameters;
}

// Whether the request's Digest answer is right for these credentials and this nonce: the
// computation of the scheme with the hash the challenge named (checked against published vectors
// in the auth tests).
inline bool IsRightDigest(const testsupport::ScriptedRequest &request, const std::string &realm, const std::string &nonce, bool sha256,
                   const std::string &password = kPassword)
{
  std::map<std::string, std::string> p = DigestParameters(request.Header("Authorization"));
  if (p["username"] != kUser || p["realm"] != realm || p["nonce"] != nonce || p["uri"] != request.uri)
    return false;
  std::unique_ptr<CHashAlgorithm> hash;
  if (sha256)
    hash = std::make_unique<CSha256Hash>();
  else
    hash = std::make_unique<CMd5Hash>();
  const std::string ha1 = hash->ComputeHex(std::string(kUser) + ":" + realm + ":" + password);
  const std::string ha2 = hash->ComputeHex(request.method + ":" + request.uri);
  const std::string expected = p.count("qop") ? hash->ComputeHex(ha1 + ":" + nonce + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2)
                                              : hash->ComputeHex(ha1 + ":" + nonce + ":" + ha2);
  return p["response"] == expected;
}

inline std::string Unauthorized(const std::string &challenges)
{
  return testsupport::ScriptedRtspServer::Response(401, "Unauthorized", challenges);
}

// The answers of a one-track interleaved server at `url` (empty: at whatever URL it is asked);
// `gate` may answer a request itself (a
// 401, a redirect) instead, by returning a non-empty answer.
inline testsupport::ScriptedRtspServer::Answer SessionAnswers(const std::string &url, std::function<std::string(const testsupport::ScriptedRequest &)> gate)
{
  return [url, gate](const testsupport::ScriptedRequest &request) -> std::string {
    const std::string own = gate ? gate(request) : std::string();
    if (!own.empty())
      return own;
    if (request.method == "OPTIONS")
      return testsupport::OptionsAnswer();
    if (request.method == "DESCRIBE")
      return testsupport::DescribeAnswer(testsupport::ScriptedSdp({"trackID=0"}), (url.empty() ? request.uri : url) + "/");
    if (request.method == "SETUP")
      return testsupport::SetupAnswer("RTP/AVP/TCP;unicast;interleaved=0-1");
    return testsupport::PlayAnswer();
  };
}

inline std::vector<testsupport::ScriptedRequest> OfMethod(const std::vector<testsupport::ScriptedRequest> &requests, const std::string &method)
{
  std::vector<testsupport::ScriptedRequest> found;
  for (const testsupport::ScriptedRequest &request : requests)
    if (request.method == method)
      found.push_back(request);
  return found;
}

} // namespace sessiontest
