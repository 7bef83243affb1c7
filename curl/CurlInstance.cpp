/*
 * Runs a libcurl transfer on a worker thread and collects its outcome in a response object.
 * Initialize stops an earlier worker, copies the request, sets up the handles and makes a new
 * response; CreateCurlWorker then starts the thread, whose CurlWorker drives the multi handle
 * until the transfer ends or an exit is requested. Received blocks travel from libcurl through
 * CurlWriteCallback to CurlReceiveData, which appends them to the response buffer under the mutex.
 * DestroyCurlWorker has to finish before the handles, request or response are replaced or freed,
 * since the worker uses them without further protection. SendData and ReadData bypass the response
 * and exchange raw bytes with the connection.
 */
#include "curl/CurlInstance.h"

#include "common/ScopedMutexLock.h"
#include "common/StringHelpers.h"
#include "platform/Thread.h"
#include "platform/Time.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace
{
const wchar_t *const MODULE_NAME = L"Velmora_Protocol_Rtsp";
const wchar_t *const INSTANCE_NAME = L"Main";

const wchar_t *const METHOD_INITIALIZE_NAME = L"Initialize()";
const wchar_t *const METHOD_CREATE_CURL_WORKER_NAME = L"CreateCurlWorker()";
const wchar_t *const METHOD_DESTROY_CURL_WORKER_NAME = L"DestroyCurlWorker()";
const wchar_t *const METHOD_CURL_WORKER_NAME = L"CurlWorker()";
const wchar_t *const METHOD_CURL_RECEIVE_DATA_NAME = L"CurlReceiveData()";
const wchar_t *const METHOD_SEND_DATA_NAME = L"SendData()";

const wchar_t *const TICKS_FORMAT = L"%s: %s: start: %u, end: %u, received bytes: %lld";

// The worker sleeps this long between steps of the multi interface, which is also how often it
// looks at the exit request.
constexpr DWORD WORKER_STEP_MILLISECONDS = 10;

// Thread entry point. The identifier is stored before CurlWorker runs, so that a DestroyCurlWorker
// call made from inside the worker is recognised and refused instead of waiting for itself.
// CurlWorker is virtual, so a subclass's loop runs here as well.
DWORD CurlWorkerRoutine(void *instance)
{
  CCurlInstance *owner = static_cast<CCurlInstance *>(instance);
  owner->workerThreadId = GetCurrentThreadId();
  // Nothing thrown may end the host's process: the worker ends, and its owner's wait with it.
  try
  {
    return owner->CurlWorker();
  }
  catch (...)
  {
    return 1;
  }
}
} // namespace

// A failed name allocation is not reported here; Initialize checks the name for null and fails
// then. The write callback's data pointer starts as this object.
CCurlInstance::CCurlInstance(CLogger *logger, HANDLE mutex) : logger(logger), mutex(mutex), writeData(this)
{
  this->instanceName = AllocFormatted(L"%s: instance '%s'", MODULE_NAME, INSTANCE_NAME);
}

// The worker has to be gone before the handles and the response it uses are freed, so this must
// not run on the worker thread, where the stop is refused. A subclass that overrides CurlWorker
// needs to stop the worker in its own destructor: by the time this one runs, the subclass's part
// of the object is already destroyed.
CCurlInstance::~CCurlInstance()
{
  this->DestroyCurlWorker();
  if (this->curl != nullptr)
    curl_easy_cleanup(this->curl);
  this->curl = nullptr;
  if (this->multiCurl != nullptr)
    curl_multi_cleanup(this->multiCurl);
  this->multiCurl = nullptr;
  FreeAndClear(this->instanceName);
  DeleteAndClear(this->downloadRequest);
  DeleteAndClear(this->downloadResponse);
}

void CCurlInstance::ReportCurlMultiError(unsigned level, const wchar_t *prefix, const wchar_t *functionName,
                                         const wchar_t *message, CURLMcode code)
{
  CWideString error(NarrowToWide(curl_multi_strerror(code)));
  LOG(this->logger, level, L"%s: %s: %s: %s", prefix, functionName, (message == nullptr) ? L"libcurl (multi) error" : message,
      error.Get());
}

void CCurlInstance::ReportCurlError(unsigned level, const wchar_t *prefix, const wchar_t *functionName, const wchar_t *message,
                                    CURLcode code)
{
  CWideString error(NarrowToWide(curl_easy_strerror(code)));
  LOG(this->logger, level, L"%s: %s: %s: %s", prefix, functionName, (message == nullptr) ? L"libcurl error" : message,
      error.Get());
}

// The value goes to curl_easy_setopt as a variadic argument, so its type has to be exactly what
// libcurl expects: numeric options need a long, hence 1L and the long seconds in Initialize.
template <typename TValue>
bool CCurlInstance::SetInitializeOption(CURLoption option, TValue value, const wchar_t *failureMessage)
{
  const CURLcode code = curl_easy_setopt(this->curl, option, value);
  if (code == CURLE_OK)
    return true;
  this->ReportCurlError(LOGGER_LEVEL_ERROR, this->instanceName, METHOD_INITIALIZE_NAME, failureMessage, code);
  return false;
}

// Each step runs only if the ones before it succeeded, and the final state reflects the combined
// result. It can be called again: existing handles are reused, while the request copy and the
// response are replaced, which invalidates pointers obtained earlier from GetDownloadRequest and
// GetDownloadResponse.
bool CCurlInstance::Initialize(CDownloadRequest *request)
{
  bool result = (this->logger != nullptr) && (this->instanceName != nullptr);
  // Stopping comes first because the running worker uses the request, the response and the easy
  // handle changed below. Called on the worker thread the stop is refused, and Initialize fails
  // without touching them.
  if (FAILED(this->DestroyCurlWorker()))
    result = false;
  if (result)
  {
    DeleteAndClear(this->downloadRequest);
    this->downloadRequest = (request == nullptr) ? nullptr : request->Clone();
    result = (this->downloadRequest != nullptr) && (this->downloadRequest->GetUrl() != nullptr);
  }
  if (result && this->multiCurl == nullptr)
  {
    this->multiCurl = curl_multi_init();
    result = (this->multiCurl != nullptr);
  }
  if (result && this->curl == nullptr)
  {
    this->curl = curl_easy_init();
    result = (this->curl != nullptr);
  }
  if (result && this->receiveDataTimeout != CURL_RECEIVE_DATA_TIMEOUT_NOT_SET)
  {
    // Whole seconds, truncated: below one second this is 0, which libcurl takes as no limit.
    const long seconds = static_cast<long>(this->receiveDataTimeout / 1000);
    // The one value limits both the connection phase and the transfer as a whole, not the gap
    // between two blocks: 2500 ms becomes 2 seconds for each.
    result = this->SetInitializeOption(CURLOPT_CONNECTTIMEOUT, seconds, L"error while setting connection timeout") &&
             this->SetInitializeOption(CURLOPT_TIMEOUT, seconds, L"error while setting transfer timeout");
  }
  if (result)
  {
    // The narrow copy may be freed at the end of this block because libcurl keeps its own copy of
    // the URL.
    CNarrowString url(WideToNarrow(this->downloadRequest->GetUrl()));
    if (url == nullptr)
    {
      this->ReportCurlError(LOGGER_LEVEL_ERROR, this->instanceName, METHOD_INITIALIZE_NAME, L"error while setting url",
                            CURLE_OUT_OF_MEMORY);
      result = false;
    }
    else
      result = this->SetInitializeOption(CURLOPT_URL, url.Get(), L"error while setting url");
  }
  // Callback and data pointer are read from the members at this point, so a change to
  // writeCallback or writeData takes effect only if made before Initialize.
  result = result && this->SetInitializeOption(CURLOPT_WRITEFUNCTION, this->writeCallback, L"error while setting write callback");
  result = result && this->SetInitializeOption(CURLOPT_WRITEDATA, this->writeData, L"error while setting write callback data");
  result = result && this->SetInitializeOption(CURLOPT_DEBUGFUNCTION, &CCurlInstance::CurlDebugCallback,
                                               L"error while setting debug callback");
  result = result && this->SetInitializeOption(CURLOPT_DEBUGDATA, static_cast<void *>(this),
                                               L"error while setting debug callback data");
  // libcurl calls the debug function only while verbose output is on.
  result = result && this->SetInitializeOption(CURLOPT_VERBOSE, 1L, L"error while setting verbose level");
  if (result)
  {
    DeleteAndClear(this->downloadResponse);
    // A virtual call, so a subclass can supply its own response type; the buffer is allocated here
    // and not in the factory method.
    this->downloadResponse = this->CreateDownloadResponse();
    result = (this->downloadResponse != nullptr) && (this->downloadResponse->GetReceivedData() != nullptr) &&
             this->downloadResponse->GetReceivedData()->Allocate(CURL_BUFFER_SIZE_INITIAL);
  }
  this->state = result ? CURL_STATE_INITIALIZED : CURL_STATE_CREATED;
  return result;
}

unsigned CCurlInstance::GetReceiveDataTimeout() const
{
  return this->receiveDataTimeout;
}

// Only stores the value; it reaches libcurl at the next Initialize.
void CCurlInstance::SetReceiveDataTimeout(unsigned milliseconds)
{
  this->receiveDataTimeout = milliseconds;
}

bool CCurlInstance::StartReceivingData()
{
  return this->CreateCurlWorker() == S_OK;
}

bool CCurlInstance::StopReceivingData()
{
  return this->DestroyCurlWorker() == S_OK;
}

unsigned CCurlInstance::GetCurlState() const
{
  return this->state;
}

CDownloadRequest *CCurlInstance::GetDownloadRequest() const
{
  return this->downloadRequest;
}

CDownloadResponse *CCurlInstance::GetDownloadResponse() const
{
  return this->downloadResponse;
}

// A null value is passed on as null, whereas null after converting a real value means the
// conversion failed. The narrow text is freed on return, so this suits only options whose string
// libcurl copies; CURLOPT_POSTFIELDS, for example, keeps the pointer.
CURLcode CCurlInstance::SetStringOption(CURLoption option, const wchar_t *value)
{
  CNarrowString narrow(WideToNarrow(value));
  if (value != nullptr && narrow == nullptr)
    return CURLE_OUT_OF_MEMORY;
  return curl_easy_setopt(this->curl, option, narrow.Get());
}

// Alternates between sending and waiting. With 1000 bytes of which libcurl takes 600, the loop
// retries at once with the other 400, and waits on the socket only when nothing was taken or
// libcurl answers CURLE_AGAIN. The time-out starts anew at each wait, so the whole call may last
// longer than timeoutSeconds. curl_easy_send needs a connection made with CURLOPT_CONNECT_ONLY,
// which Initialize does not set.
CURLcode CCurlInstance::SendData(const void *data, size_t length, unsigned timeoutSeconds)
{
  if (data == nullptr && length > 0)
    return CURLE_BAD_FUNCTION_ARGUMENT;
  const char *next = static_cast<const char *>(data);
  size_t remaining = length;
  // libcurl may take the block in parts; the caller is told of success only when all is taken.
  while (true)
  {
    size_t sent = 0;
    const CURLcode code = curl_easy_send(this->curl, next, remaining, &sent);
    if (code != CURLE_OK && code != CURLE_AGAIN)
      return code;
    next += sent;
    remaining -= sent;
    if (code == CURLE_OK && remaining == 0)
      return CURLE_OK;
    if (code == CURLE_OK && sent > 0)
      continue;

    curl_socket_t socket = CURL_SOCKET_BAD;
    CURLcode socketCode = curl_easy_getinfo(this->curl, CURLINFO_ACTIVESOCKET, &socket);
    // libcurl reports success with CURL_SOCKET_BAD when the handle has no live connection, so that
    // case is turned into an error before the wait.
    if (socketCode == CURLE_OK && socket == CURL_SOCKET_BAD)
      socketCode = CURLE_NO_CONNECTION_AVAILABLE;
    if (socketCode != CURLE_OK)
    {
      this->ReportCurlError(LOGGER_LEVEL_ERROR, this->instanceName, METHOD_SEND_DATA_NAME, L"error while sending data", socketCode);
      return socketCode;
    }
    const HRESULT wait = WaitForSocketWritable(static_cast<SOCKET>(socket), timeoutSeconds);
    if (FAILED(wait))
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: error while sending data: 0x%08X", this->instanceName,
          METHOD_SEND_DATA_NAME, static_cast<unsigned>(wait));
      this->ReportCurlError(LOGGER_LEVEL_ERROR, this->instanceName, METHOD_SEND_DATA_NAME, L"error while sending data",
                            CURLE_SEND_ERROR);
      return CURLE_SEND_ERROR;
    }
  }
}

// The sign separates the outcomes: a positive result is a byte count, while a failure such as
// CURLE_RECV_ERROR (56) comes back as -56. CURLE_AGAIN is no failure and gives 0.
int64_t CCurlInstance::ReadData(void *buffer, size_t length)
{
  if (buffer == nullptr || length == 0)
    return -static_cast<int64_t>(CURLE_OUT_OF_MEMORY);
  size_t received = 0;
  const CURLcode code = curl_easy_recv(this->curl, buffer, length, &received);
  if (code != CURLE_OK && code != CURLE_AGAIN)
    return -static_cast<int64_t>(code);
  this->receivedBytes += received;
  return static_cast<int64_t>(received);
}

// Adds the easy handle to the multi handle, steps the transfer until nothing is running, then
// takes the handle out again so that a later worker can add it anew. The URL is logged with its
// password masked.
DWORD CCurlInstance::CurlWorker()
{
  CWideString url(MaskUrlPassword((this->downloadRequest == nullptr) ? nullptr : this->downloadRequest->GetUrl()));
  LOG(this->logger, LOGGER_LEVEL_INFO, L"%s: %s: Start, url: '%s'", this->instanceName, METHOD_CURL_WORKER_NAME, url.Get());
  this->startTicks = GetTickCount();
  this->endTicks = 0;
  this->receivedBytes = 0;

  const CURLMcode added = curl_multi_add_handle(this->multiCurl, this->curl);
  if (added != CURLM_OK)
  {
    this->ReportCurlMultiError(LOGGER_LEVEL_ERROR, this->instanceName, METHOD_CURL_WORKER_NAME,
                               L"error while adding curl handle", added);
    LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, this->instanceName, METHOD_CURL_WORKER_NAME);
    return 0;
  }

  CURLMcode performed = CURLM_OK;
  // A stop noticed here leaves the loop without reading a completion message, so the result code
  // stays at the CURLE_OK that CreateCurlWorker set. A stop noticed by the write callback instead
  // ends the transfer with CURLE_WRITE_ERROR.
  while (!this->workerShouldExit)
  {
    int running = 0;
    performed = curl_multi_perform(this->multiCurl, &running);
    if (performed != CURLM_OK)
      break;
    if (running > 0)
    {
      Sleep(WORKER_STEP_MILLISECONDS);
      continue;
    }
    int left = 0;
    // With no transfer running, the queue holds the completion message; its result is the
    // transfer's final code, which curl_multi_perform itself does not return.
    for (CURLMsg *message = curl_multi_info_read(this->multiCurl, &left); message != nullptr;
         message = curl_multi_info_read(this->multiCurl, &left))
      if (message->msg == CURLMSG_DONE && this->downloadResponse != nullptr)
        this->downloadResponse->SetResultCode(message->data.result);
    break;
  }
  if (performed != CURLM_OK)
    this->ReportCurlMultiError(LOGGER_LEVEL_ERROR, this->instanceName, METHOD_CURL_WORKER_NAME, L"error while receiving data",
                               performed);
  const CURLMcode removed = curl_multi_remove_handle(this->multiCurl, this->curl);
  if (removed != CURLM_OK)
    this->ReportCurlMultiError(LOGGER_LEVEL_ERROR, this->instanceName, METHOD_CURL_WORKER_NAME,
                               L"error while removing curl handle", removed);

  if (this->endTicks == 0)
    this->endTicks = GetTickCount();
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, TICKS_FORMAT, this->instanceName, METHOD_CURL_WORKER_NAME, this->startTicks,
      this->endTicks, static_cast<long long>(this->receivedBytes));
  this->StoreResponseCode();
  // Set after the result and response codes are stored, so that an owner polling the state finds
  // both in place once it reads CURL_STATE_RECEIVED.
  this->state = CURL_STATE_RECEIVED;
  // Code 23 is the write error that an exit request or a failed buffer growth causes on purpose.
  const int resultCode = (this->downloadResponse == nullptr) ? CURLE_OK : this->downloadResponse->GetResultCode();
  if (resultCode != CURLE_OK && resultCode != CURLE_WRITE_ERROR)
    this->ReportCurlError(LOGGER_LEVEL_ERROR, this->instanceName, METHOD_CURL_WORKER_NAME, L"error while receiving data",
                          static_cast<CURLcode>(resultCode));
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, this->instanceName, METHOD_CURL_WORKER_NAME);
  return 0;
}

// The text belongs to CurlDebugCallback and is freed when this returns, so an override that needs
// it later has to copy it.
void CCurlInstance::CurlDebug(curl_infotype, const wchar_t *)
{
}

// Returning anything other than length makes libcurl abort with a write error, which is how a
// missing buffer or failed growth ends the transfer. The byte counter rises before those checks,
// so it also counts a block that is then refused.
size_t CCurlInstance::CurlReceiveData(const void *data, size_t length)
{
  this->StoreResponseCode();
  if (length == 0)
    return 0;
  ScopedMutexLock lock(this->mutex);
  this->receivedBytes += length;
  CLinearBuffer *buffer = (this->downloadResponse == nullptr) ? nullptr : this->downloadResponse->GetReceivedData();
  if (buffer == nullptr || data == nullptr || length > UINT_MAX)
    return 0;
  const unsigned count = static_cast<unsigned>(length);
  if (buffer->FreeSize() < count)
  {
    // At least double, so that appends stay amortised constant time; capped at what a buffer holds.
    const uint64_t doubled = 2ull * buffer->GetSize();
    // Counts from the full size and not the used part, so the block fits however full the buffer
    // is. With 262144 bytes of size, 10 of them free, and a block of 16384, needed is 278528 and
    // doubled is 524288, so the buffer grows to 524288.
    const uint64_t needed = static_cast<uint64_t>(buffer->GetSize()) + count;
    uint64_t target = (doubled > needed) ? doubled : needed;
    // Near the 32-bit limit doubling is given up for the exact need: a size of 3000000000 would
    // double past UINT_MAX, yet a block of 16384 still fits with 3000016384.
    if (target > UINT_MAX)
      target = needed;
    if (target > UINT_MAX || !buffer->Resize(static_cast<unsigned>(target)))
    {
      LOG(this->logger, LOGGER_LEVEL_ERROR, METHOD_MESSAGE_FORMAT, this->instanceName, METHOD_CURL_RECEIVE_DATA_NAME,
          L"resizing of buffer unsuccessful");
      return 0;
    }
  }
  return buffer->Append(data, count);
}

CDownloadResponse *CCurlInstance::CreateDownloadResponse()
{
  std::unique_ptr<CDownloadResponse> response(new (std::nothrow) CDownloadResponse());
  if (response == nullptr || response->GetReceivedData() == nullptr)
    return nullptr;
  return response.release();
}

// An existing thread handle counts as a running worker even after its transfer has ended, because
// only DestroyCurlWorker clears it. Starting a second transfer therefore takes a StopReceivingData
// or Initialize first; otherwise this returns S_OK without a new thread.
HRESULT CCurlInstance::CreateCurlWorker()
{
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_START_FORMAT, this->instanceName, METHOD_CREATE_CURL_WORKER_NAME);
  // Cleared before the thread starts, so the reset cannot overwrite a result the new worker has
  // stored.
  if (this->downloadResponse != nullptr)
    this->downloadResponse->SetResultCode(CURLE_OK);
  HRESULT result = S_OK;
  if (this->workerThread == nullptr)
  {
    DWORD threadId = 0;
    this->workerThread = CreateThread(nullptr, 0, CurlWorkerRoutine, this, 0, &threadId);
    if (this->workerThread == nullptr)
    {
      const DWORD error = GetLastError();
      result = (error == ERROR_SUCCESS) ? E_FAIL : HRESULT_FROM_WIN32(error);
      this->workerThreadId = 0;
      LOG(this->logger, LOGGER_LEVEL_ERROR, L"%s: %s: CreateThread() error: 0x%08X", this->instanceName,
          METHOD_CREATE_CURL_WORKER_NAME, static_cast<unsigned>(result));
    }
  }
  if (SUCCEEDED(result))
    LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, this->instanceName, METHOD_CREATE_CURL_WORKER_NAME);
  else
    LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FAIL_RESULT_FORMAT, this->instanceName, METHOD_CREATE_CURL_WORKER_NAME,
        static_cast<unsigned>(result));
  return result;
}

// Also valid when no worker exists: it then skips the wait, still refreshes the response code and
// returns S_OK.
HRESULT CCurlInstance::DestroyCurlWorker()
{
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_START_FORMAT, this->instanceName, METHOD_DESTROY_CURL_WORKER_NAME);
  // The stored identifier is 0 while there is no worker, and no running thread has that
  // identifier, so the test matches on the worker alone.
  if (GetCurrentThreadId() == this->workerThreadId)
  {
    // The worker cannot wait for its own end.
    const HRESULT refused = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FAIL_RESULT_FORMAT, this->instanceName, METHOD_DESTROY_CURL_WORKER_NAME,
        static_cast<unsigned>(refused));
    return refused;
  }
  if (this->workerThread != nullptr)
  {
    this->workerShouldExit = true;
    // The time-out decides only when the delay is logged; the wait that follows has no limit, so
    // the worker has ended in either case before the handle is closed.
    if (WaitForSingleObject(this->workerThread, CURL_WORKER_EXIT_TIMEOUT) != WAIT_OBJECT_0)
    {
      LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_MESSAGE_FORMAT, this->instanceName, METHOD_DESTROY_CURL_WORKER_NAME,
          L"thread didn't exit, terminating thread");
      // Killing a thread that may hold a lock or be inside libcurl would corrupt the process; the
      // worker looks at the exit request between steps, so it ends soon.
      WaitForSingleObject(this->workerThread, INFINITE);
    }
    CloseHandle(this->workerThread);
  }
  // Cleared only after the worker has ended; left set, it would make the next worker quit before
  // its first step.
  this->workerShouldExit = false;
  this->StoreResponseCode();
  // Keeps the end time a finished worker recorded and fills it in only when there is none.
  if (this->endTicks == 0)
    this->endTicks = GetTickCount();
  this->workerThread = nullptr;
  this->workerThreadId = 0;
  LOG(this->logger, LOGGER_LEVEL_VERBOSE, TICKS_FORMAT, this->instanceName, METHOD_DESTROY_CURL_WORKER_NAME,
      this->startTicks, this->endTicks, static_cast<long long>(this->receivedBytes));
  LOG(this->logger, LOGGER_LEVEL_INFO, METHOD_END_FORMAT, this->instanceName, METHOD_DESTROY_CURL_WORKER_NAME);
  return S_OK;
}

// The outcomes are tested in order: invalid socket, time-out, pending socket error, and
// writability last.
HRESULT CCurlInstance::WaitForSocketWritable(SOCKET socket, unsigned timeoutSeconds)
{
  if (socket == INVALID_SOCKET || timeoutSeconds == 0)
    return E_INVALIDARG;
  SOCKET_POLL_ENTRY entry{socket, SOCKET_POLL_WRITE, 0};
  const uint64_t milliseconds = static_cast<uint64_t>(timeoutSeconds) * 1000u;
  unsigned ready = 0;
  // Keeps a long time-out from turning into an endless wait: 4294968 seconds is 4294968000 ms,
  // above INFINITE (4294967295), and is cut to 4294967294.
  const HRESULT result = SocketPoll(&entry, 1, (milliseconds >= INFINITE) ? INFINITE - 1 : static_cast<DWORD>(milliseconds), &ready);
  if (FAILED(result))
    return result;
  if ((entry.returnedEvents & SOCKET_POLL_INVALID) != 0)
    return HRESULT_FROM_WIN32(WSAENOTSOCK);
  if (ready == 0)
    return HRESULT_FROM_WIN32(WSAETIMEDOUT);
  if ((entry.returnedEvents & SOCKET_POLL_ERROR) != 0)
  {
    // The poll reports only that an error exists; the socket option gives its code. If the code
    // reads as 0, the writable flag below decides.
    int error = 0;
    unsigned length = sizeof(error);
    const HRESULT read = SocketGetOption(socket, SOCKET_LEVEL_SOCKET, SOCKET_OPTION_ERROR, &error, &length);
    if (FAILED(read))
      return read;
    if (error != 0)
      return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
  }
  return ((entry.returnedEvents & SOCKET_POLL_WRITE) != 0) ? S_OK : HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
}

// Runs on the worker inside curl_multi_perform. Returning 0 for a non-empty block makes libcurl
// abort, so an exit request takes effect here without waiting for the worker's loop.
size_t CCurlInstance::CurlWriteCallback(char *data, size_t size, size_t count, void *instance)
{
  CCurlInstance *self = static_cast<CCurlInstance *>(instance);
  if (self == nullptr)
    return 0;
  self->state = CURL_STATE_RECEIVING;
  if (self->workerShouldExit)
    return 0;
  return self->CurlReceiveData(data, size * count);
}

// libcurl's block carries no terminating null, hence the copy with one byte more. The result is 0
// in every case, since libcurl expects that of a debug callback; a failed allocation merely loses
// the message.
int CCurlInstance::CurlDebugCallback(CURL *, curl_infotype type, char *data, size_t size, void *instance)
{
  CCurlInstance *self = static_cast<CCurlInstance *>(instance);
  if (self == nullptr || data == nullptr || size == 0)
    return 0;
  CTaskMemPtr<char> text(static_cast<char *>(CoTaskMemAlloc(size + 1)));
  if (text == nullptr)
    return 0;
  std::memcpy(text.Get(), data, size);
  text.Get()[size] = '\0';
  CWideString wide(NarrowToWide(text));
  self->CurlDebug(type, wide);
  return 0;
}

// Called by the worker while it runs and by DestroyCurlWorker after the wait, so these calls do
// not query the easy handle from two threads at once. The code is 0 until a server response has
// arrived.
void CCurlInstance::StoreResponseCode()
{
  if (this->curl == nullptr || this->downloadResponse == nullptr)
    return;
  long code = 0;
  if (curl_easy_getinfo(this->curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK)
    this->downloadResponse->SetResponseCode(static_cast<unsigned>(code));
}
