#pragma once

// The plug-in object the host creates per stream: configuration, the host's queries, and (while
// receiving) one RTSP session engine whose received bytes it hands to the host.

#include "common/Logger.h"
#include "common/ParameterCollection.h"
#include "host/IPlugin.h"
#include "host/IProtocolPlugin.h"

#define VELMORA_EXPORT __attribute__((visibility("default")))

class CRtspCurlInstance;
class CRtspTrack;

constexpr unsigned RTSP_RECEIVE_DATA_TIMEOUT_DEFAULT = 20000;
constexpr unsigned RTSP_OPEN_CONNECTION_MAXIMUM_ATTEMPTS_DEFAULT = 3;

class VELMORA_EXPORT CVelmora_Protocol_Rtsp : public IProtocolPlugin, public IPlugin
{
public:
  explicit CVelmora_Protocol_Rtsp(CParameterCollection *configuration);
  virtual ~CVelmora_Protocol_Rtsp();
  CVelmora_Protocol_Rtsp(const CVelmora_Protocol_Rtsp &) = delete;
  CVelmora_Protocol_Rtsp &operator=(const CVelmora_Protocol_Rtsp &) = delete;

  // IProtocolPlugin, in slot order.
  unsigned GetSeekingCapabilities() override;
  int64_t SeekToTime(int64_t time) override;
  int64_t SeekToPosition(int64_t start, int64_t end) override;
  void SetSupressData(bool supressData) override;
  unsigned GetReceiveDataTimeout() override;
  HRESULT StartReceivingData(const CParameterCollection *parameters) override;
  HRESULT StopReceivingData() override;
  HRESULT QueryStreamProgress(int64_t *total, int64_t *current) override;
  HRESULT QueryStreamAvailableLength(CStreamAvailableLength *availableLength) override;
  HRESULT ClearSession() override;
  bool IsConnected() override;
  unsigned GetOpenConnectionMaximumAttempts() override;
  HRESULT ParseUrl(const CParameterCollection *parameters) override;
  HRESULT ReceiveData(bool *shouldExit, CReceiveData *receiveData) override;
  CParameterCollection *GetConnectionParameters() override;

  // IPlugin, in slot order.
  const wchar_t *GetName() override;
  GUID GetInstanceId() override;
  HRESULT Initialize(PluginConfiguration *configuration) override;

protected:
  // Steps of ReceiveData, each under lockMutex.
  void UpdateLengthEstimate(CReceiveData *receiveData);
  void DeliverReceivedData(CReceiveData *receiveData);
  CRtspTrack *DeliveryTrack() const;
  CLinearBuffer *DeliveryPayload() const;
  void ReportEndOfStream(CReceiveData *receiveData);
  // A stop from another thread while StartReceivingData negotiates: the start ends at once.
  void AbortRunningStart();

  CLogger *logger;
  CParameterCollection *parameters;
  unsigned receiveDataTimeout;
  unsigned openConnectionMaximumAttempts;
  int64_t totalLength;
  bool totalLengthFinal;
  int64_t deliveredLength;
  HANDLE lockMutex;
  HANDLE dataMutex;
  CRtspCurlInstance *curlInstance;
  bool endOfStreamReached;
  // The engine while its Initialize runs, so that a stop can end the start without waiting for
  // lockMutex, which the start holds; guarded by dataMutex.
  CRtspCurlInstance *startingInstance;
};

extern "C" VELMORA_EXPORT IPlugin *CreatePluginInstance(CParameterCollection *configuration);
extern "C" VELMORA_EXPORT void DestroyPluginInstance(IPlugin *plugin);
