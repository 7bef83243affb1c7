#pragma once

// The host's protocol interfaces, joined in one dispatch table: seeking, the simple protocol
// operations and the protocol operations, in the host's slot order.

#include "common/ParameterCollection.h"
#include "host/IPlugin.h"
#include "host/ReceiveData.h"
#include "platform/Types.h"

class ISeeking
{
public:
  virtual unsigned GetSeekingCapabilities() = 0;                 // slot 0
  virtual int64_t SeekToTime(int64_t time) = 0;                  // slot 1
  virtual int64_t SeekToPosition(int64_t start, int64_t end) = 0; // slot 2
  virtual void SetSupressData(bool supressData) = 0;             // slot 3

protected:
  ~ISeeking() = default;
};

class ISimpleProtocol : public ISeeking
{
public:
  virtual unsigned GetReceiveDataTimeout() = 0;                                         // slot 4
  virtual HRESULT StartReceivingData(const CParameterCollection *parameters) = 0;       // slot 5
  virtual HRESULT StopReceivingData() = 0;                                              // slot 6
  virtual HRESULT QueryStreamProgress(int64_t *total, int64_t *current) = 0;            // slot 7
  virtual HRESULT QueryStreamAvailableLength(CStreamAvailableLength *availableLength) = 0; // slot 8
  virtual HRESULT ClearSession() = 0;                                                   // slot 9
  virtual bool IsConnected() = 0;                                                       // slot 10
  virtual unsigned GetOpenConnectionMaximumAttempts() = 0;                              // slot 11

protected:
  ~ISimpleProtocol() = default;
};

class IProtocol : public ISimpleProtocol
{
public:
  virtual HRESULT ParseUrl(const CParameterCollection *parameters) = 0;   // slot 12
  virtual HRESULT ReceiveData(bool *shouldExit, CReceiveData *receiveData) = 0; // slot 13
  virtual CParameterCollection *GetConnectionParameters() = 0;            // slot 14

protected:
  ~IProtocol() = default;
};

class IProtocolPlugin : public IProtocol
{
protected:
  ~IProtocolPlugin() = default;
};

// The plug-in's exported factory functions, as the host finds them with dlsym.
typedef IPlugin *(*CreatePluginInstanceFunction)(CParameterCollection *configuration);
typedef void (*DestroyPluginInstanceFunction)(IPlugin *plugin);
