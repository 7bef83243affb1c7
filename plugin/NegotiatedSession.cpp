#include "plugin/NegotiatedSession.h"

#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "rtsp/RtspTransportResponseHeader.h"
#include "sdp/ControlAttribute.h"
#include "sdp/MediaDescription.h"
#include "sdp/MediaFormat.h"
#include "sdp/SessionDescription.h"
#include "session/RtspCurlInstance.h"
#include "session/RtspDownloadRequest.h"
#include "session/RtspDownloadResponse.h"
#include "session/RtspTrack.h"

namespace
{
const wchar_t *TransportKind(const CRtspTrack *track)
{
  const CRtspTransportResponseHeader *transport = (track != nullptr) ? track->GetTransportResponseHeader() : nullptr;
  if (transport == nullptr)
    return L"unknown";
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
  const CMediaFormat *format = (formats != nullptr && formats->Count() > 0) ? formats->ItemAt(0) : nullptr;
  if (format == nullptr)
    return AllocFormatted(L"%s", type);
  if (format->GetName() == nullptr)
    return AllocFormatted(L"%s (payload type %u)", type, format->GetPayloadType());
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
    const CControlAttribute *control = dynamic_cast<const CControlAttribute *>(attributes->ItemAt(i));
    if (control == nullptr)
      continue;
    if (control->IsAsterisk())
      return DuplicateString(baseUrl);
    return IsCompleteUrl(control->GetControlUrl()) ? DuplicateString(control->GetControlUrl())
                                                   : CombineUrl(baseUrl, control->GetControlUrl());
  }
  return nullptr;
}

void LogDescribedTrack(CLogger *logger, const wchar_t *module, const wchar_t *method, unsigned index,
                       const CMediaDescription *media, const wchar_t *baseUrl, unsigned trackCount)
{
  const CMediaFormatCollection *formats = media->GetMediaFormats();
  const CMediaFormat *format = (formats != nullptr && formats->Count() > 0) ? formats->ItemAt(0) : nullptr;
  const wchar_t *transport = (media->GetTransportProtocol() != nullptr) ? media->GetTransportProtocol() : L"";
  CWideString deliverable(
      (trackCount != 1) ? AllocFormatted(L"no (the session has %u tracks, media is delivered for single-track sessions only)", trackCount)
      : (CompareStringsIgnoreCase(transport, L"RTP/AVP") != 0)
          ? AllocFormatted(L"no (transport '%s', not RTP/AVP)", transport)
          : AllocFormatted(L"yes"));
  CWideString control(ControlUrl(media, baseUrl));
  CWideString shownControl(MaskUrlPassword(control));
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
  if (engine == nullptr || engine->GetRtspDownloadResponse() == nullptr || engine->GetDownloadRequest() == nullptr)
    return;
  ScopedMutexLock lock(dataMutex);
  const CSessionDescription *description = engine->GetRtspDownloadResponse()->GetSessionDescription();
  const CMediaDescriptionCollection *media = (description != nullptr) ? description->GetMediaDescriptions() : nullptr;
  const unsigned count = (media != nullptr) ? media->Count() : 0;
  CWideString url(MaskUrlPassword(engine->GetDownloadRequest()->GetUrl()));
  LOG(logger, LOGGER_LEVEL_INFO, L"%s: %s: described: url: %s, tracks: %u", module, method, (url != nullptr) ? url.Get() : L"",
      count);
  for (unsigned i = 0; i < count; i++)
    LogDescribedTrack(logger, module, method, i, media->ItemAt(i), engine->GetBaseUrl(), count);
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
  LOG(logger, LOGGER_LEVEL_INFO, L"%s: %s: negotiated: transport %s, %u track%s, url: %s", module, method,
      TransportKind(count > 0 ? tracks->ItemAt(0) : nullptr), count, (count == 1) ? L"" : L"s",
      (url != nullptr) ? url.Get() : L"");
  const CSessionDescription *description = response->GetSessionDescription();
  const CMediaDescriptionCollection *media = (description != nullptr) ? description->GetMediaDescriptions() : nullptr;
  for (unsigned i = 0; media != nullptr && i < media->Count() && i < count; i++)
  {
    CWideString text(DescribeMedia(media->ItemAt(i)));
    LOG(logger, LOGGER_LEVEL_INFO, L"%s: %s: track %u: %s", module, method, i + 1, (text != nullptr) ? text.Get() : L"");
  }
}
