/*
 * Sets up, configures and takes down the plug-in object, checks the stream's URL and answers the
 * host's status queries. Host parameters are copied into a collection the object owns; ParseUrl
 * ends any earlier session, refills that collection through Initialize, then splits and checks its
 * Url entry. The start later reads the URL and its settings from this collection and not from its
 * own argument, so the collection has to be filled first. ReceiveData advances the lengths and the
 * end-of-stream flag reported here, and ClearSession resets them. The exported pair at the end
 * creates and destroys the object through its IPlugin base.
 */
#include "plugin/Velmora_Protocol_Rtsp.h"

#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "platform/Url.h"
#include "session/RtspCurlInstance.h"

#include <curl/curl.h>

#include <cstring>
#include <new>

// VELMORA_COMMIT and VELMORA_BUILD_DATE, written at build time (cmake/BuildInfo.cmake).
#include "VelmoraBuildInfo.h"

namespace
{
const wchar_t *const MODULE_NAME = L"Velmora_Protocol_Rtsp";
const wchar_t *const PROTOCOL_NAME = L"RTSP";

const wchar_t *const METHOD_CONSTRUCTOR_NAME = L"ctor()";
const wchar_t *const METHOD_DESTRUCTOR_NAME = L"dtor()";
const wchar_t *const METHOD_INITIALIZE_NAME = L"Initialize()";
const wchar_t *const METHOD_PARSE_URL_NAME = L"ParseUrl()";
const wchar_t *const METHOD_CLEAR_SESSION_NAME = L"ClearSession()";
const wchar_t *const METHOD_QUERY_STREAM_PROGRESS_NAME = L"QueryStreamProgress()";
const wchar_t *const METHOD_SEEK_TO_TIME_NAME = L"SeekToTime()";
const wchar_t *const METHOD_SEEK_TO_POSITION_NAME = L"SeekToPosition()";

// The URL schemes this plug-in receives.
const wchar_t *const SUPPORTED_PROTOCOLS[] = {L"RTSP"};

// The whole scheme must match an entry (ignoring case): a mere prefix such as "rts" is refused.
bool SchemeIsSupported(const wchar_t *scheme)
{
  for (const wchar_t *protocol : SUPPORTED_PROTOCOLS)
    if (CompareStringsIgnoreCase(scheme, protocol) == 0)
      return true;
  return false;
}

// A URL goes into the request line as it stands: a space or a control character there would end
// or break the line, and port 0 cannot be connected to. Logs why and answers false.
bool IsSendableUrl(CLogger *logger, const wchar_t *url, const URL_COMPONENTSW *components)
{
  for (unsigned i = 0; url[i] != L'\0'; i++)
  {
    if (url[i] == L' ')
    {
      LOG(logger, LOGGER_LEVEL_ERROR, L"%s: %s: url refused: raw space at character %u", MODULE_NAME, METHOD_PARSE_URL_NAME,
          i + 1);
      return false;
    }
    // Covers the control codes below 0x20, DEL (0x7F) and the range 0x80 to 0x9F. Characters from
    // 0xA0 up pass.
    if (url[i] < 0x20 || url[i] == 0x7F || (url[i] >= 0x80 && url[i] <= 0x9F))
    {
      LOG(logger, LOGGER_LEVEL_ERROR, L"%s: %s: url refused: control character 0x%02X at character %u", MODULE_NAME,
          METHOD_PARSE_URL_NAME, static_cast<unsigned>(url[i]), i + 1);
      return false;
    }
  }
  // libcurl, which makes the connection, refuses a second '@' in the authority.
  for (const wchar_t *c = components->lpszUserName; c != nullptr && c + 1 < components->lpszHostName; c++)
    if (*c == L'@')
    {
      LOG(logger, LOGGER_LEVEL_ERROR, L"%s: %s: url refused: '@' in the user name or password", MODULE_NAME,
          METHOD_PARSE_URL_NAME);
      return false;
    }
  if (components->nPort == 0)
  {
    LOG(logger, LOGGER_LEVEL_ERROR, L"%s: %s: url refused: port 0", MODULE_NAME, METHOD_PARSE_URL_NAME);
    return false;
  }
  return true;
}
} // namespace

// Allocations here do not throw on failure but leave a null member. Initialize later answers
// E_FAIL if the collection or lockMutex is missing, so a half-built object is refused there and
// not here.
CVelmora_Protocol_Rtsp::CVelmora_Protocol_Rtsp(CParameterCollection *configuration)
{
  this->parameters = new (std::nothrow) CParameterCollection();
  if (this->parameters != nullptr && configuration != nullptr)
    this->parameters->AppendCopies(configuration);
  // Created after the collection is filled, because the logger is handed that collection.
  this->logger = new (std::nothrow) CLogger(this->parameters);

  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_START_FORMAT, MODULE_NAME, METHOD_CONSTRUCTOR_NAME);
  // The temporary wide strings live until the end of this full expression, so the pointers from
  // Get() stay valid while the text is formatted.
  CWideString version(AllocFormatted(L"Commit: %s Build date: %s", CWideString(NarrowToWide(VELMORA_COMMIT)).Get(),
                                     CWideString(NarrowToWide(VELMORA_BUILD_DATE)).Get()));
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_MESSAGE_FORMAT, MODULE_NAME, METHOD_CONSTRUCTOR_NAME, version.Get());
  CWideString curlVersion(NarrowToWide(curl_version()));
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_MESSAGE_FORMAT, MODULE_NAME, METHOD_CONSTRUCTOR_NAME, curlVersion.Get());

  this->receiveDataTimeout = RTSP_RECEIVE_DATA_TIMEOUT_DEFAULT;
  this->openConnectionMaximumAttempts = RTSP_OPEN_CONNECTION_MAXIMUM_ATTEMPTS_DEFAULT;
  this->totalLength = 0;
  this->totalLengthFinal = false;
  this->deliveredLength = 0;
  this->endOfStreamReached = false;
  this->curlInstance = nullptr;
  this->startingInstance = nullptr;
  // lockMutex is held through a whole start, stop or pull; dataMutex is shared with the engine and
  // held briefly around the track buffers and startingInstance. A failing start calls
  // StopReceivingData while it still holds lockMutex, so the owning thread must be able to take
  // that mutex again.
  this->lockMutex = CreateMutexW(nullptr, false, nullptr);
  this->dataMutex = CreateMutexW(nullptr, false, nullptr);

  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, MODULE_NAME, METHOD_CONSTRUCTOR_NAME);
}

CVelmora_Protocol_Rtsp::~CVelmora_Protocol_Rtsp()
{
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_START_FORMAT, MODULE_NAME, METHOD_DESTRUCTOR_NAME);
  // Needs only dataMutex, so it can end a negotiation whose thread still holds lockMutex. Waiting
  // for lockMutex first would mean waiting for the negotiation to finish.
  this->AbortRunningStart();
  if (this->IsConnected())
    this->StopReceivingData();
  // Usually null by now, since a stop deletes the engine; this covers a stop that was cut short by
  // an exception.
  delete this->curlInstance;
  this->curlInstance = nullptr;
  delete this->parameters;
  this->parameters = nullptr;
  // The mutexes are closed only after the engine is gone, because the stop takes both and the
  // engine was given dataMutex.
  if (this->lockMutex != nullptr)
    CloseHandle(this->lockMutex);
  if (this->dataMutex != nullptr)
    CloseHandle(this->dataMutex);
  this->lockMutex = nullptr;
  this->dataMutex = nullptr;
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, MODULE_NAME, METHOD_DESTRUCTOR_NAME);
  // Deleted last, since the lines above still log through it.
  delete this->logger;
  this->logger = nullptr;
}

// IPlugin

const wchar_t *CVelmora_Protocol_Rtsp::GetName()
{
  return PROTOCOL_NAME;
}

// The identity is the logger's GUID; without a logger the answer is GUID_NULL.
GUID CVelmora_Protocol_Rtsp::GetInstanceId()
{
  return this->logger != nullptr ? this->logger->instanceGuid : GUID_NULL;
}

HRESULT CVelmora_Protocol_Rtsp::Initialize(PluginConfiguration *configuration)
try
{
  if (configuration == nullptr)
    return E_POINTER;
  if (this->logger != nullptr)
    this->logger->SetParameters(configuration->configuration);
  if (this->lockMutex == nullptr || this->parameters == nullptr)
    return E_FAIL;

  // The new configuration replaces the old one and is not merged into it. A null inner collection
  // leaves the set empty, so the lookups below give their defaults. The source must not be this
  // object's own collection, which is emptied before the copy.
  this->parameters->Clear();
  if (configuration->configuration != nullptr)
    this->parameters->AppendCopies(configuration->configuration);

  LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: configuration parameters: %u", MODULE_NAME, METHOD_INITIALIZE_NAME,
      this->parameters->Count());
  for (unsigned i = 0; i < this->parameters->Count(); i++)
  {
    const CParameter *parameter = this->parameters->ItemAt(i);
    // Values may be URLs with credentials: the password is never written to the log.
    CWideString shownValue(MaskUrlPassword(parameter->value));
    LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: parameter %u, name: '%s', value: '%s'", MODULE_NAME,
        METHOD_INITIALIZE_NAME, i + 1, parameter->name, shownValue.Get());
  }

  // A time-out of 0 or less would mean waiting for ever: the default instead.
  const long receiveDataTimeout = this->parameters->GetLongValue(L"RtspReceiveDataTimeout", RTSP_RECEIVE_DATA_TIMEOUT_DEFAULT);
  // For example, 5000 is kept, while 0 and -1 both become 20000.
  this->receiveDataTimeout = (receiveDataTimeout > 0) ? static_cast<unsigned>(receiveDataTimeout) : RTSP_RECEIVE_DATA_TIMEOUT_DEFAULT;
  this->openConnectionMaximumAttempts = static_cast<unsigned>(this->parameters->GetLongValue(
      L"RtspOpenConnectionMaximumAttempts", RTSP_OPEN_CONNECTION_MAXIMUM_ATTEMPTS_DEFAULT));
  return S_OK;
}
catch (...)
{
  return E_OUTOFMEMORY;
}

// ISeeking

unsigned CVelmora_Protocol_Rtsp::GetSeekingCapabilities()
{
  ScopedMutexLock lock(this->lockMutex);
  // No capability bits: this agrees with both seek methods, which answer -1 whatever position they
  // are given.
  return 0;
}

int64_t CVelmora_Protocol_Rtsp::SeekToTime(int64_t)
{
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_START_FORMAT, MODULE_NAME, METHOD_SEEK_TO_TIME_NAME);
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: End, result: %lld", MODULE_NAME, METHOD_SEEK_TO_TIME_NAME, -1LL);
  return -1;
}

int64_t CVelmora_Protocol_Rtsp::SeekToPosition(int64_t start, int64_t end)
{
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, METHOD_START_FORMAT, MODULE_NAME, METHOD_SEEK_TO_POSITION_NAME);
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: from position: %llu, to position: %llu", MODULE_NAME,
      METHOD_SEEK_TO_POSITION_NAME, static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, L"%s: %s: End, result: %lld", MODULE_NAME, METHOD_SEEK_TO_POSITION_NAME,
      -1LL);
  return -1;
}

// The request is ignored; delivery through ReceiveData goes on unchanged.
void CVelmora_Protocol_Rtsp::SetSupressData(bool)
{
}

// ISimpleProtocol

unsigned CVelmora_Protocol_Rtsp::GetReceiveDataTimeout()
{
  return this->receiveDataTimeout;
}



// Until the end of the stream the total is an estimate made by ReceiveData. It starts at 1048576
// and becomes twice the delivered length once more than three quarters are delivered: at 800000
// bytes, above the limit of 786432, it turns into 1600000. At the end it becomes the delivered
// length.
HRESULT CVelmora_Protocol_Rtsp::QueryStreamProgress(int64_t *total, int64_t *current)
{
  LOG(this->logger, LOGGER_LEVEL_DATA, METHOD_START_FORMAT, MODULE_NAME, METHOD_QUERY_STREAM_PROGRESS_NAME);
  HRESULT result = (total == nullptr || current == nullptr) ? E_POINTER : S_OK;
  if (SUCCEEDED(result))
  {
    *total = this->totalLength;
    *current = this->deliveredLength;
  }
  if (SUCCEEDED(result))
    LOG(this->logger, LOGGER_LEVEL_DATA, L"%s: %s: End, result: 0x%08X", MODULE_NAME,
        METHOD_QUERY_STREAM_PROGRESS_NAME, static_cast<unsigned>(result));
  else
    LOG(this->logger, LOGGER_LEVEL_DATA, METHOD_END_FAIL_RESULT_FORMAT, MODULE_NAME,
        METHOD_QUERY_STREAM_PROGRESS_NAME, static_cast<unsigned>(result));
  return result;
}

HRESULT CVelmora_Protocol_Rtsp::QueryStreamAvailableLength(CStreamAvailableLength *availableLength)
{
  if (availableLength == nullptr)
    return E_POINTER;
  ScopedMutexLock lock(this->lockMutex);
  // The call itself succeeds; the host learns from queryResult that no available length is
  // offered.
  availableLength->queryResult = E_NOTIMPL;
  return S_OK;
}

HRESULT CVelmora_Protocol_Rtsp::ClearSession()
try
{
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_START_FORMAT, MODULE_NAME, METHOD_CLEAR_SESSION_NAME);
  this->AbortRunningStart();
  if (this->IsConnected())
    this->StopReceivingData();
  // A stop leaves these values alone, so they are reset here. If totalLengthFinal stayed set, the
  // next stream would get no length estimate, and if endOfStreamReached stayed set, IsConnected
  // would still answer true.
  this->totalLength = 0;
  this->deliveredLength = 0;
  this->totalLengthFinal = false;
  this->endOfStreamReached = false;
  this->receiveDataTimeout = RTSP_RECEIVE_DATA_TIMEOUT_DEFAULT;
  this->openConnectionMaximumAttempts = RTSP_OPEN_CONNECTION_MAXIMUM_ATTEMPTS_DEFAULT;
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, MODULE_NAME, METHOD_CLEAR_SESSION_NAME);
  return S_OK;
}
catch (...)
{
  return S_OK;
}

// Stays true after the end of the stream even when a stop has deleted the engine, until
// ClearSession or a new start resets the flag.
bool CVelmora_Protocol_Rtsp::IsConnected()
{
  return this->curlInstance != nullptr || this->endOfStreamReached;
}

unsigned CVelmora_Protocol_Rtsp::GetOpenConnectionMaximumAttempts()
{
  return this->openConnectionMaximumAttempts;
}

// IProtocol

HRESULT CVelmora_Protocol_Rtsp::ParseUrl(const CParameterCollection *parameters)
try
{
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_START_FORMAT, MODULE_NAME, METHOD_PARSE_URL_NAME);
  HRESULT result = (parameters == nullptr) ? E_POINTER : S_OK;
  // Must come before Initialize: it puts the time-out and the attempt count back to their defaults
  // and would otherwise wipe out the configured values.
  this->ClearSession();

  if (SUCCEEDED(result))
  {
    // Emptied here as well, so that if the configuration object below cannot be allocated, the
    // lookup finds no Url left from the previous stream.
    if (this->parameters != nullptr)
      this->parameters->Clear();
    PluginConfiguration *configuration = new (std::nothrow) PluginConfiguration();
    if (configuration != nullptr)
    {
      // The cast is needed because the field is not const; Initialize copies the entries out of
      // the host's collection.
      configuration->configuration = const_cast<CParameterCollection *>(parameters);
      this->Initialize(configuration);
      delete configuration;
    }
  }

  const CParameter *url = (this->parameters != nullptr) ? this->parameters->FindIgnoringCase(L"Url") : nullptr;
  if (SUCCEEDED(result) && url == nullptr)
    result = E_OUTOFMEMORY;

  if (SUCCEEDED(result))
  {
    URL_COMPONENTSW *components = static_cast<URL_COMPONENTSW *>(CoTaskMemAlloc(sizeof(URL_COMPONENTSW)));
    // Frees the block on each way out of this scope, including an exception.
    CTaskMemPtr<URL_COMPONENTSW> componentsOwner(components);
    if (components == nullptr)
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, MODULE_NAME, METHOD_PARSE_URL_NAME,
          L"cannot allocate memory for 'url components'");
      result = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(result))
    {
      CWideString shownUrl(MaskUrlPassword(url->value));
      LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: url: %s", MODULE_NAME, METHOD_PARSE_URL_NAME, shownUrl.Get());
      std::memset(components, 0, sizeof(URL_COMPONENTSW));
      components->dwStructSize = sizeof(URL_COMPONENTSW);
      // A null pointer with a non-zero length asks InternetCrackUrlW to point into url->value
      // instead of copying. The parts are therefore not null-terminated, and IsSendableUrl can
      // walk from the user name to the host because both lie in the same string.
      components->dwSchemeLength = 1;
      components->dwHostNameLength = 1;
      components->dwUserNameLength = 1;
      components->dwPasswordLength = 1;
      components->dwUrlPathLength = 1;
      components->dwExtraInfoLength = 1;
      if (!InternetCrackUrlW(url->value, 0, 0, components))
      {
        LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: InternetCrackUrl() error: %u", MODULE_NAME,
            METHOD_PARSE_URL_NAME, GetLastError());
        result = E_FAIL;
      }
    }
    if (SUCCEEDED(result))
    {
      CWideString protocol(CopyRange(components->lpszScheme, 0, components->dwSchemeLength));
      if (protocol == nullptr)
      {
        LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, MODULE_NAME, METHOD_PARSE_URL_NAME,
            L"cannot allocate memory for 'protocol'");
        result = E_OUTOFMEMORY;
      }
      else if (!SchemeIsSupported(protocol))
      {
        LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: unsupported protocol '%s'", MODULE_NAME, METHOD_PARSE_URL_NAME,
            protocol.Get());
        result = E_FAIL;
      }
      else if (!IsSendableUrl(this->logger, url->value, components))
        result = E_FAIL;
    }
  }

  if (SUCCEEDED(result))
    LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, MODULE_NAME, METHOD_PARSE_URL_NAME);
  else
    LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FAIL_FORMAT, MODULE_NAME, METHOD_PARSE_URL_NAME);
  return result;
}
catch (...)
{
  return E_OUTOFMEMORY;
}


// Returns a separate collection that the caller owns, so clearing or refilling the plug-in's own
// set does not pull it away from the host.
CParameterCollection *CVelmora_Protocol_Rtsp::GetConnectionParameters()
try
{
  CParameterCollection *copy = new (std::nothrow) CParameterCollection();
  if (copy == nullptr)
    return nullptr;
  if (this->parameters != nullptr && !copy->AppendCopies(this->parameters))
  {
    // A partly filled copy is discarded: the caller gets the complete set or null.
    delete copy;
    return nullptr;
  }
  return copy;
}
catch (...)
{
  return nullptr;
}

// Exported factory functions. Like every host-facing operation they let nothing thrown reach the
// host: a refusal anywhere inside becomes the operation's out-of-memory result.

extern "C" IPlugin *CreatePluginInstance(CParameterCollection *configuration)
try
{
  CVelmora_Protocol_Rtsp *plugin = new (std::nothrow) CVelmora_Protocol_Rtsp(configuration);
  // IPlugin is the second base class, so this conversion can change the pointer's value.
  return plugin == nullptr ? nullptr : static_cast<IPlugin *>(plugin);
}
catch (...)
{
  return nullptr;
}

extern "C" void DestroyPluginInstance(IPlugin *plugin)
{
  if (plugin == nullptr)
    return;
  // Undoes the adjustment made at creation, which a reinterpreting cast would not do. The pointer
  // must therefore be one that CreatePluginInstance returned.
  delete static_cast<CVelmora_Protocol_Rtsp *>(plugin);
}
