#pragma once

// One libcurl easy handle driven through one libcurl multi handle by a worker thread of its own.
// The instance keeps a copy of the request it was initialised with and the response that collects
// the outcome; the base class runs a complete generic transfer whose received bytes are appended
// to the response's buffer under the owner's mutex. Subclasses replace the destructor,
// Initialize, StopReceivingData, CurlWorker and CreateDownloadResponse.

#include "common/Logger.h"
#include "curl/DownloadRequest.h"
#include "curl/DownloadResponse.h"
#include "platform/Socket.h"
#include "platform/WakeupEvent.h"

#include <curl/curl.h>

#include <atomic>

// States of an instance.
constexpr unsigned CURL_STATE_CREATED = 1;     // created, or the last Initialize failed
constexpr unsigned CURL_STATE_INITIALIZED = 2; // ready to start
constexpr unsigned CURL_STATE_RECEIVING = 3;   // data is arriving
constexpr unsigned CURL_STATE_RECEIVED = 4;    // the transfer ended, failed or was stopped

// A receive time-out with all bits set is not set.
constexpr unsigned CURL_RECEIVE_DATA_TIMEOUT_NOT_SET = 0xFFFFFFFFu;
// The response buffer's first size; it at least doubles whenever it must grow.
constexpr unsigned CURL_BUFFER_SIZE_INITIAL = 262144;
// How long the worker is given to end after it was asked to.
constexpr DWORD CURL_WORKER_EXIT_TIMEOUT = 1000;
// The log level libcurl's debug output belongs to: it reaches CurlDebug only while the log writes it.
constexpr unsigned CURL_DEBUG_LOG_LEVEL = LOGGER_LEVEL_DATA;

class CCurlInstance
{
public:
  // The logger and the mutex belong to the owner; the mutex (may be null: no locking) guards the
  // response buffer.
  CCurlInstance(CLogger *logger, HANDLE mutex);
  CCurlInstance(const CCurlInstance &) = delete;
  CCurlInstance &operator=(const CCurlInstance &) = delete;

  // slot 0
  virtual ~CCurlInstance();
  // slots 1 and 2: log a libcurl failure with libcurl's own text of the code.
  virtual void ReportCurlMultiError(unsigned level, const wchar_t *prefix, const wchar_t *functionName,
                                    const wchar_t *message, CURLMcode code);
  virtual void ReportCurlError(unsigned level, const wchar_t *prefix, const wchar_t *functionName, const wchar_t *message,
                               CURLcode code);
  // slot 3: stops a running worker, keeps a copy of the request and prepares both libcurl handles
  // and an empty response with a 256 KiB buffer.
  virtual bool Initialize(CDownloadRequest *request);
  // slots 4 and 5: milliseconds, CURL_RECEIVE_DATA_TIMEOUT_NOT_SET when not set.
  virtual unsigned GetReceiveDataTimeout() const;
  virtual void SetReceiveDataTimeout(unsigned milliseconds);
  // slots 6 and 7
  virtual bool StartReceivingData();
  virtual bool StopReceivingData();
  // slots 8 to 10
  virtual unsigned GetCurlState() const;
  virtual CDownloadRequest *GetDownloadRequest() const;
  virtual CDownloadResponse *GetDownloadResponse() const;
  // slot 11: CURLE_OUT_OF_MEMORY when a value cannot be converted.
  virtual CURLcode SetStringOption(CURLoption option, const wchar_t *value);
  // slot 12: hands the whole block to the connection, waiting (at most timeoutSeconds each time)
  // while the connection cannot take more; CURLE_OK once all of it is taken.
  virtual CURLcode SendData(const void *data, size_t length, unsigned timeoutSeconds);
  // slot 13: bytes read from the connection (0 when none are waiting), or the negated libcurl code.
  virtual int64_t ReadData(void *buffer, size_t length);
  // slot 14: body of the worker thread; its exit code.
  virtual DWORD CurlWorker();
  // slot 15: libcurl's debug output as wide text; nothing is done with it here. It is handed over
  // only while the log writes lines of level CURL_DEBUG_LOG_LEVEL (Data): otherwise the callback
  // returns at once, without copying or converting the block.
  virtual void CurlDebug(curl_infotype type, const wchar_t *text);
  // slot 16: sink of the write callback; the count consumed (less than length aborts the transfer).
  virtual size_t CurlReceiveData(const void *data, size_t length);
  // slot 17: a new, empty response; null if it cannot be made.
  virtual CDownloadResponse *CreateDownloadResponse();

  // Starts the worker thread unless one exists; S_OK or the thread-creation failure.
  HRESULT CreateCurlWorker();
  // Asks the worker to end and waits for it. Must not run on the worker thread (refused there).
  HRESULT DestroyCurlWorker();

  // Waits until the socket can take data: S_OK, E_INVALIDARG (invalid socket or zero time-out),
  // the time-out HRESULT, the HRESULT of the wait's or the socket's pending error, or the
  // invalid-state HRESULT when the socket is still not writable.
  static HRESULT WaitForSocketWritable(SOCKET socket, unsigned timeoutSeconds);

  // libcurl callbacks; instance is the CCurlInstance.
  static size_t CurlWriteCallback(char *data, size_t size, size_t count, void *instance);
  static int CurlDebugCallback(CURL *handle, curl_infotype type, char *data, size_t size, void *instance);

  CURL *curl = nullptr;
  CURLM *multiCurl = nullptr;
  CLogger *logger;
  HANDLE mutex;
  HANDLE workerThread = nullptr;
  CDownloadRequest *downloadRequest = nullptr;
  CDownloadResponse *downloadResponse = nullptr;
  wchar_t *instanceName;
  // Written by the owner, polled by the worker: atomic so that the worker sees it.
  std::atomic<bool> workerShouldExit{false};
  // Signalled when the worker has something to do besides its sockets: an exit request (here), a
  // request posted by the caller (a derived engine). A worker that waits on sockets polls it.
  CWakeupEvent workerWake;
  unsigned receiveDataTimeout = CURL_RECEIVE_DATA_TIMEOUT_NOT_SET;
  curl_write_callback writeCallback = CurlWriteCallback;
  void *writeData;
  // Written by the worker, read by the owner while it waits for the end of the transfer.
  std::atomic<unsigned> state{CURL_STATE_CREATED};
  DWORD startTicks = 0;
  DWORD endTicks = 0;
  uint64_t receivedBytes = 0;
  // Identifier of the worker thread while it exists (0 otherwise).
  // Set by the worker itself when it starts, so the worker can tell it is the worker from its first
  // instruction on (the creating thread learns the handle only after the thread runs).
  std::atomic<DWORD> workerThreadId{0};

protected:
  // Stores libcurl's current response code in the response when libcurl reports one.
  void StoreResponseCode();
  // Sets one option at the easy handle; logs the message as the failure of Initialize.
  template <typename TValue> bool SetInitializeOption(CURLoption option, TValue value, const wchar_t *failureMessage);
};
