#include "plugin/NegotiatedSession.h"

#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "rtsp/RtspTransportResponseHeader.h"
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
} // namespace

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
