#pragma once

// The plug-in as a host loads it: the shared library opened with dlopen, one instance made with
// CreatePluginInstance and released with DestroyPluginInstance, and the parameter collections
// the host builds for it.

#include "common/ParameterCollection.h"
#include "host/IPlugin.h"
#include "host/IProtocolPlugin.h"
#include "tools/velmora-receive/Options.h"

#include <memory>
#include <string>

class PluginLibrary
{
public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary &) = delete;
  PluginLibrary &operator=(const PluginLibrary &) = delete;

  // False, with the loader's reason, when the library or one of its two factory functions is
  // missing.
  bool Load(const std::string &path, std::string &error);
  CreatePluginInstanceFunction Create() const { return this->create; }
  DestroyPluginInstanceFunction Destroy() const { return this->destroy; }

private:
  void *handle = nullptr;
  CreatePluginInstanceFunction create = nullptr;
  DestroyPluginInstanceFunction destroy = nullptr;
};

// One plug-in instance; destroyed (which stops a running session) with the object.
class PluginInstance
{
public:
  PluginInstance(const PluginLibrary &library, CParameterCollection *configuration);
  ~PluginInstance();
  PluginInstance(const PluginInstance &) = delete;
  PluginInstance &operator=(const PluginInstance &) = delete;

  bool IsCreated() const { return this->plugin != nullptr; }
  IPlugin *Plugin() const { return this->plugin; }
  IProtocolPlugin *Protocol() const { return this->protocol; }
  // The instance's GUID in its braced form, as its log lines show it.
  std::string InstanceText() const;

private:
  DestroyPluginInstanceFunction destroy;
  IPlugin *plugin;
  IProtocolPlugin *protocol;
};

// The configuration collection: "Url" and the given parameters. Null when memory runs out.
std::unique_ptr<CParameterCollection> BuildConfiguration(const std::string &url, const ParameterList &parameters);

// The plug-in of this executable: where it is installed (../lib/velmora/ of its folder), else
// where it is built (../lib/ of its folder), else its folder.
std::string DefaultPluginPath();
