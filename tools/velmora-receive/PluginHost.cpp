/*
 * Loads the plug-in library, makes an instance through its factory functions and builds the
 * parameter collection for it. A PluginLibrary must be loaded before an instance is made from it;
 * without a create function the instance stays empty. The instance copies the destroy function, so
 * its destructor does not go back to the library object. The configuration passed to an instance
 * is not freed here.
 */
#include "tools/velmora-receive/PluginHost.h"

#include "common/StringHelpers.h"
#include "platform/TextConversion.h"

#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <new>
#include <string>

#ifndef VELMORA_PLUGIN_INSTALL_DIR
// Relative to the parent of the executable's folder. It must be a string literal, because
// DefaultPluginPath joins it to the neighbouring literals at compile time.
#define VELMORA_PLUGIN_INSTALL_DIR "lib/velmora"
#endif

namespace
{
const char *const kPluginFileName = "Velmora_Protocol_Rtsp.so";

bool AddParameter(CParameterCollection &collection, const std::string &name, const std::string &value)
{
  const std::wstring wideName = Utf8ToWideString(name.c_str());
  const std::wstring wideValue = Utf8ToWideString(value.c_str());
  CParameter *parameter = new (std::nothrow) CParameter(wideName.c_str(), wideValue.c_str());
  // Add is tried only with a complete parameter. Once it succeeds the pointer is left to the
  // collection; on failure it is deleted here, where null is harmless.
  if (parameter == nullptr || parameter->name == nullptr || parameter->value == nullptr ||
      !collection.Add(parameter))
  {
    delete parameter;
    return false;
  }
  return true;
}

std::string ExecutableFolder()
{
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0)
    return ".";
  // readlink adds no NUL, so the string is built from the returned length.
  const std::string executable(path, static_cast<size_t>(length));
  const size_t slash = executable.rfind('/');
  return slash == std::string::npos ? "." : executable.substr(0, slash);
}
} // namespace

PluginLibrary::~PluginLibrary()
{
  if (this->handle != nullptr)
    dlclose(this->handle);
}

bool PluginLibrary::Load(const std::string &path, std::string &error)
{
  // Kept mapped after dlclose: the plug-in's libraries (libcurl) keep global state that must stay
  // valid until the process ends, and leak checkers need its code to name what it allocated.
  this->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (this->handle == nullptr)
  {
    const char *reason = dlerror();
    error = "cannot load the plug-in: " + std::string(reason != nullptr ? reason : path);
    return false;
  }
  this->create = reinterpret_cast<CreatePluginInstanceFunction>(dlsym(this->handle, "CreatePluginInstance"));
  this->destroy = reinterpret_cast<DestroyPluginInstanceFunction>(dlsym(this->handle, "DestroyPluginInstance"));
  // handle stays set on this failure, and the destructor closes it.
  if (this->create == nullptr || this->destroy == nullptr)
  {
    error = "not a protocol plug-in (no CreatePluginInstance or DestroyPluginInstance): " + path;
    return false;
  }
  return true;
}

PluginInstance::PluginInstance(const PluginLibrary &library, CParameterCollection *configuration)
  : destroy(library.Destroy()), plugin(nullptr), protocol(nullptr)
{
  if (library.Create() == nullptr)
    return;
  this->plugin = library.Create()(configuration);
  // The protocol interface is the plug-in object's first base, at the start of the object;
  // the offset-to-top of the IPlugin table leads there without knowing the class.
  if (this->plugin != nullptr)
    this->protocol = static_cast<IProtocolPlugin *>(dynamic_cast<void *>(this->plugin));
}

PluginInstance::~PluginInstance()
{
  if (this->plugin != nullptr && this->destroy != nullptr)
    this->destroy(this->plugin);
}

std::string PluginInstance::InstanceText() const
{
  if (this->plugin == nullptr)
    return "";
  CWideString text(FormatGuid(this->plugin->GetInstanceId()));
  return text == nullptr ? "" : WideToUtf8String(text);
}

std::unique_ptr<CParameterCollection> BuildConfiguration(const std::string &url, const ParameterList &parameters)
{
  std::unique_ptr<CParameterCollection> collection(new (std::nothrow) CParameterCollection());
  if (collection == nullptr || !AddParameter(*collection, "Url", url))
    return nullptr;
  for (const auto &parameter : parameters)
  {
    // The URL on the command line is the one pulled.
    if (strcasecmp(parameter.first.c_str(), "Url") == 0)
      continue;
    // On failure the unique_ptr releases the partly filled collection.
    if (!AddParameter(*collection, parameter.first, parameter.second))
      return nullptr;
  }
  return collection;
}

std::string DefaultPluginPath()
{
  // For /opt/v/bin/tool and the default install folder, the first candidate lies in
  // /opt/v/bin/../lib/velmora/. The last choice is returned without a check, so a plug-in found
  // nowhere is reported by Load.
  const std::string folder = ExecutableFolder();
  for (const std::string &candidate : {folder + "/../" VELMORA_PLUGIN_INSTALL_DIR "/" + kPluginFileName,
                                       folder + "/../lib/" + kPluginFileName})
    if (access(candidate.c_str(), R_OK) == 0)
      return candidate;
  return folder + "/" + kPluginFileName;
}
