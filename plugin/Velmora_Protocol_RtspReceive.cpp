#include "plugin/Velmora_Protocol_Rtsp.h"

#include "common/MediaPacket.h"
#include "common/ScopedMutexLock.h"
#include "plugin/NegotiatedSession.h"
#include "session/RtspCurlInstance.h"
#include "session/RtspDownloadRequest.h"

#include <new>

// Receiving a stream: the session engine is created and negotiated on start, the received payload
// is handed to the host one packet per pull, and the engine is destroyed on stop.

namespace
{
const wchar_t *const MODULE_NAME = L"Velmora_Protocol_Rtsp";
const wchar_t *const METHOD_START_RECEIVING_DATA_NAME = L"StartReceivingData()";
const wchar_t *const METHOD_STOP_RECEIVING_DATA_NAME = L"StopReceivingData()";
const wchar_t *const METHOD_RECEIVE_DATA_NAME = L"ReceiveData()";

// The first length estimate; it doubles the delivered length once three quarters are delivered.
constexpr int64_t INITIAL_LENGTH_ESTIMATE = 1048576;

void WriteTotalLength(CReceiveData *receiveData, int64_t length, bool estimate)
{
  receiveData->totalLength.length = length;
  receiveData->totalLength.estimate = estimate;
  receiveData->totalLength.valid = true;
}
} // namespace

HRESULT CVelmora_Protocol_Rtsp::StartReceivingData(const CParameterCollection *parameters)
try
{
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_START_FORMAT, MODULE_NAME, METHOD_START_RECEIVING_DATA_NAME);
  HRESULT result = (parameters == nullptr) ? E_POINTER : S_OK;
  ScopedMutexLock lock(this->lockMutex);
  this->endOfStreamReached = false;

  if (SUCCEEDED(result) && this->curlInstance == nullptr)
  {
    this->curlInstance = new (std::nothrow) CRtspCurlInstance(this->logger, this->dataMutex);
    if (this->curlInstance == nullptr)
      result = E_OUTOFMEMORY;
    else
    {
      this->curlInstance->SetMulticastPreference(static_cast<unsigned>(
          this->parameters->GetLongValue(L"RtspMulticastPreference", RTSP_MULTICAST_PREFERENCE_DEFAULT_VALUE)));
      this->curlInstance->SetSameConnectionTcpPreference(static_cast<unsigned>(this->parameters->GetLongValue(
          L"RtspSameConnectionTcpPreference", RTSP_SAME_CONNECTION_TCP_PREFERENCE_DEFAULT_VALUE)));
      this->curlInstance->SetTcpPreference(
          static_cast<unsigned>(this->parameters->GetLongValue(L"RtspTcpPreference", RTSP_TCP_PREFERENCE_DEFAULT_VALUE)));
      this->curlInstance->SetUdpPreference(
          static_cast<unsigned>(this->parameters->GetLongValue(L"RtspUdpPreference", RTSP_UDP_PREFERENCE_DEFAULT_VALUE)));
      // The UDP client ports: the first one tried and how many ports the range holds from it. A
      // value outside 1..65535 takes the default.
      const long firstClientPort = this->parameters->GetLongValue(L"RtspFirstClientPort", RTSP_FIRST_CLIENT_PORT_DEFAULT);
      this->curlInstance->SetFirstClientPort((firstClientPort < 1 || firstClientPort > static_cast<long>(CLIENT_PORT_HIGHEST))
                                                 ? RTSP_FIRST_CLIENT_PORT_DEFAULT
                                                 : static_cast<unsigned>(firstClientPort));
      const long clientPortRange = this->parameters->GetLongValue(L"RtspClientPortRange", CLIENT_PORT_RANGE_DEFAULT);
      this->curlInstance->SetClientPortRange((clientPortRange < 1 || clientPortRange > static_cast<long>(CLIENT_PORT_HIGHEST))
                                                 ? CLIENT_PORT_RANGE_DEFAULT
                                                 : static_cast<unsigned>(clientPortRange));
      // Milliseconds; 0 follows the server's session timeout, a negative value sends no keep-alive.
      // The value is read as a signed 32-bit number.
      const long keepAliveInterval = this->parameters->GetLongValue(L"RtspKeepAliveInterval", RTSP_KEEP_ALIVE_INTERVAL_AUTOMATIC);
      this->curlInstance->SetKeepAliveInterval((keepAliveInterval < 0) ? -1 : static_cast<int>(keepAliveInterval));
      // Milliseconds; 0 sends TEARDOWN without waiting for its answer, a negative value takes the
      // default. The engine keeps it within the receive time-out.
      const long teardownTimeout = this->parameters->GetLongValue(L"RtspTeardownTimeout", RTSP_TEARDOWN_TIMEOUT_DEFAULT);
      this->curlInstance->SetTeardownTimeout((teardownTimeout < 0) ? RTSP_TEARDOWN_TIMEOUT_DEFAULT : static_cast<unsigned>(teardownTimeout));
      // Milliseconds a missing RTP packet is waited for (0: no reordering); a negative value takes
      // the default.
      const long reorderDelay = this->parameters->GetLongValue(L"RtspReorderDelay", RTSP_REORDER_DELAY_DEFAULT);
      this->curlInstance->SetReorderDelay((reorderDelay < 0) ? RTSP_REORDER_DELAY_DEFAULT : static_cast<unsigned>(reorderDelay));
      // RTCP receiver reports and the goodbye at TEARDOWN (0 sends none).
      this->curlInstance->SetReceiverReports(this->parameters->GetLongValue(L"RtspReceiverReports", RTSP_RECEIVER_REPORTS_DEFAULT ? 1 : 0) != 0);
      // A probe: the start ends after DESCRIBE and what the server offers is logged.
      this->curlInstance->SetDescribeOnly(this->parameters->GetLongValue(L"RtspDescribeOnly", 0) != 0);
      this->curlInstance->SetUdpNoDataTimeout(static_cast<int>(
          this->parameters->GetLongValue(L"RtspUdpNoDataTimeout", RTSP_UDP_NO_DATA_TIMEOUT_DEFAULT)));
      // A configured User-Agent replaces the plug-in's name and version; one with a line break
      // would add header lines of its own and is not sent.
      const CParameter *userAgent = this->parameters->FindIgnoringCase(L"RtspUserAgent");
      if (userAgent != nullptr && userAgent->GetValue() != nullptr && *userAgent->GetValue() != L'\0' &&
          !this->curlInstance->SetUserAgent(userAgent->GetValue()))
        LOG(this->logger, LOGGER_LEVEL_WARNING, METHOD_MESSAGE_FORMAT, MODULE_NAME, METHOD_START_RECEIVING_DATA_NAME,
            L"RtspUserAgent not used: it holds a control character; the plug-in's own User-Agent is sent");
    }
  }

  if (SUCCEEDED(result))
    this->curlInstance->SetReceiveDataTimeout(this->receiveDataTimeout);

  if (SUCCEEDED(result))
  {
    CRtspDownloadRequest *request = new (std::nothrow) CRtspDownloadRequest();
    if (request == nullptr)
      result = E_OUTOFMEMORY;
    else
    {
      const CParameter *url = this->parameters->FindIgnoringCase(L"Url");
      if (!request->SetUrl(url != nullptr ? url->value : nullptr))
        result = E_OUTOFMEMORY;
      else
      {
        {
          ScopedMutexLock dataLock(this->dataMutex);
          this->startingInstance = this->curlInstance;
        }
        const bool initialized = this->curlInstance->Initialize(request);
        {
          ScopedMutexLock dataLock(this->dataMutex);
          this->startingInstance = nullptr;
        }
        if (!initialized)
          result = E_FAIL;
      }
      delete request;
    }
  }

  if (SUCCEEDED(result) && !this->curlInstance->StartReceivingData())
    result = E_FAIL;

  if (FAILED(result))
  {
    this->StopReceivingData();
    LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FAIL_FORMAT, MODULE_NAME, METHOD_START_RECEIVING_DATA_NAME);
  }
  else
  {
    if (this->parameters->GetLongValue(L"RtspDescribeOnly", 0) != 0)
      LogDescribedSession(this->logger, MODULE_NAME, METHOD_START_RECEIVING_DATA_NAME, this->curlInstance, this->dataMutex);
    else
      LogNegotiatedSession(this->logger, MODULE_NAME, METHOD_START_RECEIVING_DATA_NAME, this->curlInstance, this->dataMutex);
    LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, MODULE_NAME, METHOD_START_RECEIVING_DATA_NAME);
  }
  return result;
}
catch (...)
{
  // Whatever refused inside the plug-in stays inside it: the start fails, and nothing of it runs on.
  this->StopReceivingData();
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FAIL_FORMAT, MODULE_NAME, METHOD_START_RECEIVING_DATA_NAME);
  return E_OUTOFMEMORY;
}

HRESULT CVelmora_Protocol_Rtsp::StopReceivingData()
try
{
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_START_FORMAT, MODULE_NAME, METHOD_STOP_RECEIVING_DATA_NAME);
  this->AbortRunningStart();
  ScopedMutexLock lock(this->lockMutex);
  LogDeliveredTracks(this->logger, MODULE_NAME, METHOD_STOP_RECEIVING_DATA_NAME, this->curlInstance, this->dataMutex);
  // The engine's destructor ends the session (TEARDOWN) and stops its worker.
  delete this->curlInstance;
  this->curlInstance = nullptr;
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, MODULE_NAME, METHOD_STOP_RECEIVING_DATA_NAME);
  return S_OK;
}
catch (...)
{
  return S_OK;
}

void CVelmora_Protocol_Rtsp::AbortRunningStart()
{
  ScopedMutexLock lock(this->dataMutex);
  if (this->startingInstance != nullptr)
    this->startingInstance->AbortStart();
}

HRESULT CVelmora_Protocol_Rtsp::ReceiveData(bool *shouldExit, CReceiveData *receiveData)
try
{
  LOG(this->logger, LOGGER_LEVEL_DATA, METHOD_START_FORMAT, MODULE_NAME, METHOD_RECEIVE_DATA_NAME);
  ScopedMutexLock lock(this->lockMutex);

  const bool pulling = shouldExit != nullptr && !*shouldExit && receiveData != nullptr && this->IsConnected() &&
                       !this->endOfStreamReached && this->curlInstance != nullptr;
  if (pulling)
  {
    this->UpdateLengthEstimate(receiveData);
    // The state is read before the bytes are taken: the worker appends its last bytes before it
    // declares the end, so bytes appended after a late read of the state would be lost.
    const bool finished = this->curlInstance->GetCurlState() == CURL_STATE_RECEIVED;
    this->DeliverReceivedData(receiveData);
    if (finished)
      this->ReportEndOfStream(receiveData);
  }

  LOG(this->logger, LOGGER_LEVEL_DATA, METHOD_END_FORMAT, MODULE_NAME, METHOD_RECEIVE_DATA_NAME);
  return S_OK;
}
catch (...)
{
  // A pull that cannot be completed delivers nothing this time.
  return S_OK;
}

void CVelmora_Protocol_Rtsp::UpdateLengthEstimate(CReceiveData *receiveData)
{
  if (this->totalLengthFinal)
    return;
  if (this->totalLength == 0)
  {
    this->totalLength = INITIAL_LENGTH_ESTIMATE;
    LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: setting quess total length: %u", MODULE_NAME,
        METHOD_RECEIVE_DATA_NAME, static_cast<unsigned>(this->totalLength));
    WriteTotalLength(receiveData, this->totalLength, true);
    return;
  }
  if (this->deliveredLength > (3 * this->totalLength) / 4)
  {
    this->totalLength = 2 * this->deliveredLength;
    LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: adjusting quess total length: %u", MODULE_NAME,
        METHOD_RECEIVE_DATA_NAME, static_cast<unsigned>(this->totalLength));
    WriteTotalLength(receiveData, this->totalLength, true);
  }
}

// The track whose buffer holds what the host receives: the session's first. It carries the
// payload of a transport-stream track passed through, or the transport stream the engine muxes of
// all its tracks. Null without a track (under dataMutex).
CRtspTrack *CVelmora_Protocol_Rtsp::DeliveryTrack() const
{
  CRtspDownloadResponse *session = this->curlInstance->GetRtspDownloadResponse();
  if (session == nullptr || session->GetRtspTracks() == nullptr || session->GetRtspTracks()->Count() == 0)
    return nullptr;
  return session->GetRtspTracks()->ItemAt(0);
}

CLinearBuffer *CVelmora_Protocol_Rtsp::DeliveryPayload() const
{
  CRtspTrack *track = this->DeliveryTrack();
  CDownloadResponse *response = (track != nullptr) ? track->GetDownloadResponse() : nullptr;
  return (response != nullptr) ? response->GetReceivedData() : nullptr;
}

void CVelmora_Protocol_Rtsp::DeliverReceivedData(CReceiveData *receiveData)
{
  unsigned length = 0;
  {
    ScopedMutexLock lock(this->dataMutex);
    const CLinearBuffer *payload = this->DeliveryPayload();
    length = (payload != nullptr) ? payload->OccupiedSize() : 0;
  }
  if (length == 0)
    return;

  // The packet and its block are made without the data mutex, so the worker waits only for the
  // copy. Meanwhile the worker appends, and when the buffer is full it drops bytes from its front:
  // what is taken is what the front holds then, with the positions of the bytes dropped before it
  // skipped.
  CMediaPacket *packet = new (std::nothrow) CMediaPacket();
  if (packet == nullptr || packet->GetBuffer() == nullptr || !packet->GetBuffer()->Allocate(length))
  {
    delete packet;
    return;
  }
  uint64_t dropped = 0;
  {
    ScopedMutexLock lock(this->dataMutex);
    CRtspTrack *track = this->DeliveryTrack();
    CLinearBuffer *payload = this->DeliveryPayload();
    if (track == nullptr || payload == nullptr)
    {
      delete packet;
      return;
    }
    dropped = track->GetPayloadBound().TakeDropped();
    if (payload->OccupiedSize() < length)
      length = payload->OccupiedSize();
    packet->GetBuffer()->Append(payload->GetReadPosition(), length);
    payload->Consume(length);
  }
  // Dropped bytes leave a gap in the positions, so the host sees what it lost.
  this->deliveredLength += static_cast<int64_t>(dropped);
  if (length == 0)
  {
    delete packet;
    return;
  }
  packet->SetStartPosition(this->deliveredLength);
  packet->SetEndPosition(this->deliveredLength + length - 1);
  // A refused packet loses its bytes; the positions still advance, so the host sees the gap.
  if (receiveData->mediaPackets == nullptr || !receiveData->mediaPackets->Add(packet))
    delete packet;
  this->deliveredLength += length;
}

void CVelmora_Protocol_Rtsp::ReportEndOfStream(CReceiveData *receiveData)
{
  this->endOfStreamReached = true;
  if (!this->totalLengthFinal)
  {
    this->totalLength = this->deliveredLength;
    LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: setting total length: %u", MODULE_NAME, METHOD_RECEIVE_DATA_NAME,
        static_cast<unsigned>(this->totalLength));
    WriteTotalLength(receiveData, this->totalLength, false);
    this->totalLengthFinal = true;
  }
  receiveData->endOfStream.streamPosition = (this->deliveredLength > 0) ? this->deliveredLength - 1 : 0;
  receiveData->endOfStream.valid = true;
}
