/*
 * Logs an RTSP session at three stages: the media the server described, the tracks and transport
 * that were set up, and the packet and unit counts for each track. The three public functions
 * return silently when the engine or its response is missing, and otherwise take dataMutex before
 * they read descriptions and tracks. A track refers to its media description by index, and that
 * index is checked against the collection before use. Text built by the helpers may be null, so it
 * is tested before it reaches a format string.
 */
#include "plugin/NegotiatedSession.h"

#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "depacketizer/DepacketizerFormat.h"
#include "rtsp/RtspTransportResponseHeader.h"
#include "sdp/ControlAttribute.h"
#include "sdp/MediaDescription.h"
#include "sdp/MediaFormat.h"
#include "sdp/SessionDescription.h"
#include "session/RtspCurlInstance.h"
#include "session/RtspDownloadRequest.h"
#include "session/RtspDownloadResponse.h"
#include "session/RtspTrack.h"

#include <string>

namespace
{
const wchar_t *TransportKind(const CRtspTrack *track)
{
  const CRtspTransportResponseHeader *transport = (track != nullptr) ? track->GetTransportResponseHeader() : nullptr;
  if (transport == nullptr)
    return L"unknown";
  // Asked before the lower transport, because interleaved data shares the RTSP connection and
  // would otherwise be logged as "tcp" when the header names TCP.
  if (transport->IsInterleaved())
    return L"interleaved";
  if (transport->IsMulticast())
    return L"multicast";
  return transport->IsLowerTransportTcp() ? L"tcp" : L"udp";
}

// "video MP2T/90000 (payload type 33)", "audio (payload type 14)".
wchar_t *DescribeMedia(const CMediaDescription *media)
{
  const wchar_t *type = (media->GetMediaType() != nullptr) ? media->GetMediaType() : L"unknown";
  const CMediaFormatCollection *formats = media->GetMediaFormats();
  // Only the first format is described; SDP lists the payload types of a media line in order of
  // preference.
  const CMediaFormat *format = (formats != nullptr && formats->Count() > 0) ? formats->ItemAt(0) : nullptr;
  if (format == nullptr)
    return AllocFormatted(L"%s", type);
  // A static payload type without rtpmap is named by its table ('audio MPA/90000').
  CDepacketizerFormat known;
  // The depacketizer's own knowledge is consulted only when the description gives no name, so a
  // name sent by the server wins.
  if (format->GetName() == nullptr && known.SetFromMediaDescription(media, format->GetPayloadType()))
  {
    const std::string name = known.GetEncodingName();
    // Widening byte by byte is enough for ASCII encoding names. The temporary wide string lives
    // until the end of the full expression, so its pointer stays valid during the call.
    return AllocFormatted(L"%s %s/%u (payload type %u)", type, std::wstring(name.begin(), name.end()).c_str(), known.GetClockRate(),
                          format->GetPayloadType());
  }
  if (format->GetName() == nullptr)
    return AllocFormatted(L"%s (payload type %u)", type, format->GetPayloadType());
  // kNone marks a missing clock rate; the rate is left out here so that the marker is not printed
  // as a number.
  if (format->GetClockRate() == CMediaFormat::kNone)
    return AllocFormatted(L"%s %s (payload type %u)", type, format->GetName(), format->GetPayloadType());
  return AllocFormatted(L"%s %s/%u (payload type %u)", type, format->GetName(), format->GetClockRate(),
                        format->GetPayloadType());
}
// The track's control URL resolved against the session's base, as the engine resolves it for
// SETUP; null without a control attribute.
wchar_t *ControlUrl(const CMediaDescription *media, const wchar_t *baseUrl)
{
  const CAttributeCollection *attributes = media->GetAttributes();
  for (unsigned i = 0; attributes != nullptr && i < attributes->Count(); i++)
  {
    if (!attributes->ItemAt(i)->IsTag(L"a_control"))
      continue;
    // The tag alone does not prove the class. An object of another type gives null, and the search
    // goes on with the next attribute.
    const CControlAttribute *control = dynamic_cast<const CControlAttribute *>(attributes->ItemAt(i));
    if (control == nullptr)
      continue;
    // In RTSP a control value of "*" stands for the base URL itself.
    if (control->IsAsterisk())
      return DuplicateString(baseUrl);
    // A complete URL is taken as it is; a relative one, such as "trackID=1", is combined with the
    // base.
    return IsCompleteUrl(control->GetControlUrl()) ? DuplicateString(control->GetControlUrl())
                                                   : CombineUrl(baseUrl, control->GetControlUrl());
  }
  return nullptr;
}

// Logs one line for a media description, whether or not it can be delivered. Format name, payload
// type and clock rate come straight from the first format, without the fallback DescribeMedia uses
// for a nameless one.
void LogDescribedTrack(CLogger *logger, const wchar_t *module, const wchar_t *method, unsigned index,
                       const CMediaDescription *media, const wchar_t *baseUrl)
{
  const CMediaFormatCollection *formats = media->GetMediaFormats();
  const CMediaFormat *format = (formats != nullptr && formats->Count() > 0) ? formats->ItemAt(0) : nullptr;
  std::wstring description;
  std::wstring reason;
  // The condition is evaluated before either branch, so a reason written by IsMediaDeliverable is
  // in place when the "no" text is formatted.
  CWideString deliverable(CRtspCurlInstance::IsMediaDeliverable(media, description, reason) ? AllocFormatted(L"yes")
                                                                                          : AllocFormatted(L"no (%s)", reason.c_str()));
  CWideString control(ControlUrl(media, baseUrl));
  // The control URL may carry the password of the base URL, so only the masked copy goes into the
  // log. A null copy is shown as "none".
  CWideString shownControl(MaskUrlPassword(control));
  // A missing format and a missing value both end up as kNone, so a single test below turns either
  // into -1.
  const unsigned payloadType = (format != nullptr) ? format->GetPayloadType() : CMediaFormat::kNone;
  const unsigned clockRate = (format != nullptr) ? format->GetClockRate() : CMediaFormat::kNone;
  LOG(logger, LOGGER_LEVEL_INFO,
      L"%s: %s: described: track %u: media %s; format %s; payload type %d; clock rate %d; deliverable %s; control %s", module,
      method, index + 1, (media->GetMediaType() != nullptr) ? media->GetMediaType() : L"unknown",
      (format != nullptr && format->GetName() != nullptr) ? format->GetName() : L"unknown",
      (payloadType == CMediaFormat::kNone) ? -1 : static_cast<int>(payloadType),
      (clockRate == CMediaFormat::kNone) ? -1 : static_cast<int>(clockRate), (deliverable != nullptr) ? deliverable.Get() : L"",
      (shownControl != nullptr) ? shownControl.Get() : L"none");
}
} // namespace

void LogDescribedSession(CLogger *logger, const wchar_t *module, const wchar_t *method, CRtspCurlInstance *engine,
                         HANDLE dataMutex)
{
  // Tested before the lock is taken, so a call with nothing to report does not wait for the mutex.
  if (engine == nullptr || engine->GetRtspDownloadResponse() == nullptr || engine->GetDownloadRequest() == nullptr)
    return;
  ScopedMutexLock lock(dataMutex);
  const CSessionDescription *description = engine->GetRtspDownloadResponse()->GetSessionDescription();
  const CMediaDescriptionCollection *media = (description != nullptr) ? description->GetMediaDescriptions() : nullptr;
  // Without a description the count is 0: the URL line is still logged with "tracks: 0" and the
  // loop does not touch media.
  const unsigned count = (media != nullptr) ? media->Count() : 0;
  CWideString url(MaskUrlPassword(engine->GetDownloadRequest()->GetUrl()));
  LOG(logger, LOGGER_LEVEL_INFO, L"%s: %s: described: url: %s, tracks: %u", module, method, (url != nullptr) ? url.Get() : L"",
      count);
  // Tracks are numbered here by their place among the media descriptions. The other two functions
  // number them by their place among the tracks set up, so the same media can carry different
  // numbers in the log.
  for (unsigned i = 0; i < count; i++)
    LogDescribedTrack(logger, module, method, i, media->ItemAt(i), engine->GetBaseUrl());
}

void LogNegotiatedSession(CLogger *logger, const wchar_t *module, const wchar_t *method, CRtspCurlInstance *engine,
                          HANDLE dataMutex)
{
  if (engine == nullptr || engine->GetRtspDownloadResponse() == nullptr || engine->GetDownloadRequest() == nullptr)
    return;
  ScopedMutexLock lock(dataMutex);
  const CRtspDownloadResponse *response = engine->GetRtspDownloadResponse();
  const CRtspTrackCollection *tracks = response->GetRtspTracks();
  const unsigned count = (tracks != nullptr) ? tracks->Count() : 0;
  CWideString url(MaskUrlPassword(engine->GetDownloadRequest()->GetUrl()));
  // The transport is read from the first track alone and stands for the session; with no tracks it
  // reads "unknown". The suffix gives "1 track" but "0 tracks" and "2 tracks".
  LOG(logger, LOGGER_LEVEL_INFO, L"%s: %s: negotiated: transport %s, %u track%s, url: %s", module, method,
      TransportKind(count > 0 ? tracks->ItemAt(0) : nullptr), count, (count == 1) ? L"" : L"s",
      (url != nullptr) ? url.Get() : L"");
  const CSessionDescription *description = response->GetSessionDescription();
  const CMediaDescriptionCollection *media = (description != nullptr) ? description->GetMediaDescriptions() : nullptr;
  for (unsigned i = 0; media != nullptr && i < count; i++)
  {
    const unsigned mediaIndex = tracks->ItemAt(i)->GetMediaIndex();
    // Skips a track whose description does not exist, while the index moves on, so the tracks
    // after it keep their numbers.
    if (mediaIndex >= media->Count())
      continue;
    CWideString text(DescribeMedia(media->ItemAt(mediaIndex)));
    LOG(logger, LOGGER_LEVEL_INFO, L"%s: %s: track %u: %s", module, method, i + 1, (text != nullptr) ? text.Get() : L"");
  }
  // What the host receives of them: "delivering: video H264 + audio AAC".
  std::wstring delivering;
  // A second pass, because this summary joins the tracks into one line. A track for which the
  // engine names no format is left out, and if none remains the line is not logged.
  for (unsigned i = 0; media != nullptr && i < count; i++)
  {
    const unsigned mediaIndex = tracks->ItemAt(i)->GetMediaIndex();
    const wchar_t *format = engine->GetTrackFormat(i);
    if (mediaIndex >= media->Count() || format == nullptr)
      continue;
    const wchar_t *type = media->ItemAt(mediaIndex)->GetMediaType();
    delivering += (delivering.empty() ? L"" : L" + ") + std::wstring((type != nullptr) ? type : L"unknown") + L" " + format;
  }
  if (!delivering.empty())
    LOG(logger, LOGGER_LEVEL_INFO, L"%s: %s: delivering: %s", module, method, delivering.c_str());
}

// Unlike the other two it does not need the download request, since it logs no URL. Tracks without
// a description or without figures are passed over.
void LogDeliveredTracks(CLogger *logger, const wchar_t *module, const wchar_t *method, CRtspCurlInstance *engine, HANDLE dataMutex)
{
  if (engine == nullptr || engine->GetRtspDownloadResponse() == nullptr)
    return;
  ScopedMutexLock lock(dataMutex);
  const CRtspDownloadResponse *response = engine->GetRtspDownloadResponse();
  const CRtspTrackCollection *tracks = response->GetRtspTracks();
  const CSessionDescription *description = response->GetSessionDescription();
  const CMediaDescriptionCollection *media = (description != nullptr) ? description->GetMediaDescriptions() : nullptr;
  for (unsigned i = 0; tracks != nullptr && media != nullptr && i < tracks->Count(); i++)
  {
    const unsigned mediaIndex = tracks->ItemAt(i)->GetMediaIndex();
    uint64_t packets = 0;
    uint64_t delivered = 0;
    uint64_t dropped = 0;
    // The index is tested first, so the figures are not requested for a track without a
    // description.
    if (mediaIndex >= media->Count() || !engine->GetTrackFigures(i, packets, delivered, dropped))
      continue;
    const CMediaDescription *item = media->ItemAt(mediaIndex);
    const CMediaFormatCollection *formats = item->GetMediaFormats();
    const CMediaFormat *first = (formats != nullptr && formats->Count() > 0) ? formats->ItemAt(0) : nullptr;
    // Made anew for each track, so nothing carries over from the one before. It supplies only the
    // clock rate, -1 if it cannot be set; the format name comes from the engine, so "none" can
    // stand beside a valid rate.
    CDepacketizerFormat format;
    const bool known = first != nullptr && format.SetFromMediaDescription(item, first->GetPayloadType());
    const wchar_t *name = engine->GetTrackFormat(i);
    // The casts match %llu, since uint64_t is unsigned long on 64-bit Linux.
    LOG(logger, LOGGER_LEVEL_INFO,
        L"%s: %s: track %u: media %s; format %s; clock rate %d; payload type %d; packets %llu; units delivered %llu; units dropped %llu",
        module, method, i + 1, (item->GetMediaType() != nullptr) ? item->GetMediaType() : L"unknown", (name != nullptr) ? name : L"none",
        known ? static_cast<int>(format.GetClockRate()) : -1, (first != nullptr) ? static_cast<int>(first->GetPayloadType()) : -1,
        static_cast<unsigned long long>(packets), static_cast<unsigned long long>(delivered), static_cast<unsigned long long>(dropped));
  }
}
