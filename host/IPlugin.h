#pragma once

// The host's plug-in interface. Only the slot order is fixed: the host calls through the table.

#include "common/ParameterCollection.h"
#include "platform/Types.h"

struct PluginConfiguration
{
  CParameterCollection *configuration;
};

class IPlugin
{
public:
  virtual const wchar_t *GetName() = 0;                              // slot 0
  virtual GUID GetInstanceId() = 0;                                  // slot 1
  virtual HRESULT Initialize(PluginConfiguration *configuration) = 0; // slot 2

protected:
  ~IPlugin() = default;
};
