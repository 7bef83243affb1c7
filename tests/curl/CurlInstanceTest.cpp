/*
 * Drives CCurlInstance against a loopback server and checks its states, response buffer, result
 * codes and log lines. The fixture owns the log folder, logger, mutex and instance; Initialize
 * prepares the instance, and a test then starts the worker, opens a connect-only connection or
 * calls a callback by hand. With a worker running, the test thread polls the state with a time
 * limit and reads the buffer under the shared mutex. Small subclasses override single virtual
 * methods to refuse data, to stop the worker from inside or to count debug output. The last test
 * builds its own logger, to vary the verbosity.
 */
#include "curl/CurlInstance.h"

#include "LoopbackTcpServer.h"
#include "support/TestSupport.h"
#include "common/ScopedMutexLock.h"
#include "platform/Memory.h"
#include "platform/Mutex.h"
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace
{
using curltest::CLoopbackTcpServer;

// A body of the given size whose bytes differ from position to position.
std::string PatternBody(size_t size)
{
  std::string body(size, '\0');
  // i * 7 alone repeats every 256 bytes in the low byte; i / 251 shifts the pattern. Position 0
  // gives 0 and position 256 gives 1792 + 1, which is 1 after the mask, so a lost or doubled block
  // of 256 bytes shows up.
  for (size_t i = 0; i < size; i++)
    body[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return body;
}

// Serves one HTTP response with the body to every connection.
CLoopbackTcpServer::Handler Answering(std::string body)
{
  // The body is captured by value because the parameter is gone by the time the server calls the
  // handler.
  return [body](int client, const std::atomic<bool> &stop) {
    if (!curltest::ReadRequestHead(client, stop))
      return;
    // Content-Length tells libcurl where the body ends, so the transfer can finish without waiting
    // for the connection to close.
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    curltest::SendAll(client, head + body, stop);
  };
}

// Reads the HTTP request and then never answers.
void Silent(int client, const std::atomic<bool> &stop)
{
  curltest::ReadRequestHead(client, stop);
  // Keeps the connection open: closing it would end the transfer at once, and no time limit would
  // be put to the test.
  curltest::HoldUntilStopped(client, stop);
}

class CurlInstanceTest : public ::testing::Test
{
protected:
  // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a mutex.
  void SetUp() override { ASSERT_NE(nullptr, this->mutex); }

  void TearDown() override
  {
    // The instance was given this mutex, so it has to be gone before the handle is closed.
    this->instance.reset();
    CloseHandle(this->mutex);
  }

  // A new instance initialised with the URL; the proxy is never used for loopback tests.
  void Initialize(const std::wstring &url, unsigned timeout = CURL_RECEIVE_DATA_TIMEOUT_NOT_SET)
  {
    // An instance that already exists is kept. Tests that need a subclass put it into the member
    // first and then call this method.
    if (this->instance == nullptr)
      this->instance = std::make_unique<CCurlInstance>(&this->logger, this->mutex);
    this->instance->SetReceiveDataTimeout(timeout);
    CDownloadRequest request;
    // A failed ASSERT returns from this helper and not from the test that called it, so the test
    // goes on after the failure is recorded.
    ASSERT_TRUE(request.SetUrl(url.c_str()));
    // The request is a local variable; this works because the instance keeps its own copy.
    ASSERT_TRUE(this->instance->Initialize(&request));
    ASSERT_EQ(CURLE_OK, this->instance->SetStringOption(CURLOPT_NOPROXY, L"*"));
  }

  // Waits, bounded, for the state; true when it was reached.
  bool WaitForState(unsigned wanted, DWORD milliseconds = 15000)
  {
    const DWORD start = GetTickCount();
    while (this->instance->GetCurlState() != wanted)
    {
      // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
      // gives 0x20, which is 32 ms.
      if (GetTickCount() - start > milliseconds)
        return false;
      Sleep(5);
    }
    return true;
  }

  std::string ReceivedBytes()
  {
    // The worker may be appending to the same buffer, so the bytes are copied out while the mutex
    // is held.
    ScopedMutexLock lock(this->mutex);
    const CLinearBuffer *buffer = this->instance->GetDownloadResponse()->GetReceivedData();
    // The length is passed explicitly because the body may contain zero bytes.
    return std::string(reinterpret_cast<const char *>(buffer->GetReadPosition()), buffer->OccupiedSize());
  }

  bool LogHas(const wchar_t *text) { return this->log.ReadLog().find(text) != std::wstring::npos; }

  // Members are built in this order and destroyed in reverse, so the log folder exists before the
  // logger and outlives it.
  testsupport::TemporaryLogFolder log;
  CLogger logger{nullptr};
  // Created unowned; if the test thread held it from the start, another thread that locks it would
  // block.
  HANDLE mutex = CreateMutexW(nullptr, false, nullptr);
  std::unique_ptr<CCurlInstance> instance;
};

TEST_F(CurlInstanceTest, InitializeWithoutUrlFailsAndStaysCreated)
{
  instance = std::make_unique<CCurlInstance>(&logger, mutex);
  EXPECT_EQ(CURL_STATE_CREATED, instance->GetCurlState());
  CDownloadRequest request;
  // Neither a request without a URL nor a null request is accepted, and both leave the state as it
  // was, so the instance is not half initialised.
  EXPECT_FALSE(instance->Initialize(&request));
  EXPECT_FALSE(instance->Initialize(nullptr));
  EXPECT_EQ(CURL_STATE_CREATED, instance->GetCurlState());
}

TEST_F(CurlInstanceTest, InitializeKeepsACopyOfTheRequestAndAnEmptyResponse)
{
  instance = std::make_unique<CCurlInstance>(&logger, mutex);
  EXPECT_EQ(CURL_RECEIVE_DATA_TIMEOUT_NOT_SET, instance->GetReceiveDataTimeout());
  EXPECT_STREQ(L"Velmora_Protocol_Rtsp: instance 'Main'", instance->instanceName);
  CDownloadRequest request;
  ASSERT_TRUE(request.SetUrl(L"http://127.0.0.1:9/"));
  ASSERT_TRUE(instance->Initialize(&request));
  EXPECT_EQ(CURL_STATE_INITIALIZED, instance->GetCurlState());
  ASSERT_NE(nullptr, instance->GetDownloadRequest());
  // Different addresses with equal URLs show that a copy is held and not the caller's object.
  EXPECT_NE(&request, instance->GetDownloadRequest());
  EXPECT_STREQ(L"http://127.0.0.1:9/", instance->GetDownloadRequest()->GetUrl());
  ASSERT_NE(nullptr, instance->GetDownloadResponse());
  EXPECT_EQ(CURL_BUFFER_SIZE_INITIAL, instance->GetDownloadResponse()->GetReceivedData()->GetSize());
  EXPECT_EQ(0u, instance->GetDownloadResponse()->GetReceivedData()->OccupiedSize());
  EXPECT_EQ(0, instance->GetDownloadResponse()->GetResultCode());
}

// More than the first buffer size, so the buffer must grow on the way.
TEST_F(CurlInstanceTest, GenericTransferPutsTheBodyIntoTheResponseBuffer)
{
  const std::string body = PatternBody(700000);
  CLoopbackTcpServer server(Answering(body));
  ASSERT_NE(0u, server.Port());
  Initialize(server.Url());
  ASSERT_TRUE(instance->StartReceivingData());
  // RECEIVED means that the transfer has ended, not that it succeeded: a timeout reaches the same
  // state. The result code has to be checked as well.
  ASSERT_TRUE(WaitForState(CURL_STATE_RECEIVED));
  // Compared inside EXPECT_TRUE, so a mismatch prints the size and not 700000 bytes of body.
  EXPECT_TRUE(ReceivedBytes() == body) << "received " << ReceivedBytes().size() << " bytes";
  EXPECT_EQ(CURLE_OK, instance->GetDownloadResponse()->GetResultCode());
  EXPECT_EQ(200u, instance->GetDownloadResponse()->GetResponseCode());
  EXPECT_EQ(body.size(), instance->receivedBytes);
  EXPECT_TRUE(instance->StopReceivingData());
  EXPECT_TRUE(LogHas((L"CurlWorker(): Start, url: '" + server.Url() + L"'").c_str()));
  EXPECT_TRUE(LogHas(L"Velmora_Protocol_Rtsp: instance 'Main': CurlWorker(): End"));
  EXPECT_TRUE(LogHas(L"CurlWorker(): start: "));
  EXPECT_FALSE(LogHas(L"[Error]"));
}

// The timeout is in milliseconds. The rows sit on both sides of the threshold: 999 leaves the
// transfer unlimited, while 1000 ends it.
struct TimeoutCase
{
  const char *name;
  unsigned timeout;
  bool timesOut;
};

const TimeoutCase kTimeoutCases[] = {
  {"not_set", CURL_RECEIVE_DATA_TIMEOUT_NOT_SET, false},
  {"below_one_second_means_no_limit", 999, false},
  {"one_second", 1000, true},
};

class CurlInstanceTimeouts : public CurlInstanceTest, public ::testing::WithParamInterface<TimeoutCase>
{
};

TEST_P(CurlInstanceTimeouts, SilentServerEndsTheTransferOnlyWithALimit)
{
  CLoopbackTcpServer server(Silent);
  ASSERT_NE(0u, server.Port());
  Initialize(server.Url(), GetParam().timeout);
  ASSERT_TRUE(instance->StartReceivingData());
  if (GetParam().timesOut)
  {
    ASSERT_TRUE(WaitForState(CURL_STATE_RECEIVED));
    // The silent server never closes the connection, so the limit is what ends this transfer, and
    // that is logged as an error.
    EXPECT_EQ(CURLE_OPERATION_TIMEDOUT, instance->GetDownloadResponse()->GetResultCode());
    EXPECT_TRUE(LogHas(L"CurlWorker(): error while receiving data: "));
    return;
  }
  // Longer than one second, so a limit of 999 ms, or one rounded up to a second, would have ended
  // the transfer by now.
  Sleep(1500);
  // Starting the worker does not change the state by itself; with no answer from the server it is
  // still INITIALIZED.
  EXPECT_EQ(CURL_STATE_INITIALIZED, instance->GetCurlState());
  // Stopping a running transfer ends the worker well inside its limit.
  EXPECT_TRUE(instance->StopReceivingData());
  EXPECT_EQ(CURL_STATE_RECEIVED, instance->GetCurlState());
  // The handle is cleared by the stop, so a finished worker is not mistaken for a running one.
  EXPECT_EQ(nullptr, instance->workerThread);
  EXPECT_FALSE(LogHas(L"thread didn't exit"));
  EXPECT_FALSE(LogHas(L"[Error]"));
}

INSTANTIATE_TEST_SUITE_P(, CurlInstanceTimeouts, ::testing::ValuesIn(kTimeoutCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CurlInstanceTest, StartingTwiceRunsOneWorker)
{
  CLoopbackTcpServer server(Silent);
  Initialize(server.Url());
  ASSERT_TRUE(instance->StartReceivingData());
  const HANDLE first = instance->workerThread;
  ASSERT_NE(nullptr, first);
  // A second start succeeds but keeps the running worker, as the unchanged handle shows.
  ASSERT_TRUE(instance->StartReceivingData());
  EXPECT_EQ(first, instance->workerThread);
  const DWORD start = GetTickCount();
  // Waits for the first connection, then a little longer, so that a second worker would have time
  // to connect and be counted.
  while (server.Accepted() == 0 && GetTickCount() - start < 10000)
    Sleep(2);
  Sleep(50);
  // One worker, one connection.
  EXPECT_EQ(1u, server.Accepted());
  EXPECT_TRUE(instance->StopReceivingData());
}

TEST_F(CurlInstanceTest, StopWithoutWorkerStillLogsStartAndEnd)
{
  instance = std::make_unique<CCurlInstance>(&logger, mutex);
  // Stopping is allowed before Initialize and without a worker; it succeeds and does nothing but
  // log.
  EXPECT_TRUE(instance->StopReceivingData());
  EXPECT_TRUE(LogHas(L"Velmora_Protocol_Rtsp: instance 'Main': DestroyCurlWorker(): Start"));
  EXPECT_TRUE(LogHas(L"Velmora_Protocol_Rtsp: instance 'Main': DestroyCurlWorker(): End"));
}

// No worker is started, so the callback runs on the test thread and the exit flag can be set by
// hand. Returning fewer bytes than were offered is how a write callback tells libcurl to abort.
TEST_F(CurlInstanceTest, WriteCallbackAfterTheExitRequestConsumesNothing)
{
  Initialize(L"http://127.0.0.1:9/");
  char data[] = "abc";
  instance->workerShouldExit = true;
  EXPECT_EQ(0u, CCurlInstance::CurlWriteCallback(data, 1, 3, instance.get()));
  // The state moves to RECEIVING even for a block that is refused.
  EXPECT_EQ(CURL_STATE_RECEIVING, instance->GetCurlState());
  EXPECT_EQ("", ReceivedBytes());
  instance->workerShouldExit = false;
  EXPECT_EQ(3u, CCurlInstance::CurlWriteCallback(data, 1, 3, instance.get()));
  EXPECT_EQ("abc", ReceivedBytes());
}

// Refuses every block, as a write after the exit request or a failed growth does.
class CRefusingInstance : public CCurlInstance
{
public:
  using CCurlInstance::CCurlInstance;
  // Accepting 0 bytes of a block that is not empty makes libcurl end the transfer with
  // CURLE_WRITE_ERROR.
  size_t CurlReceiveData(const void *, size_t) override { return 0; }
};

TEST_F(CurlInstanceTest, RefusedDataEndsTheTransferWithoutAnErrorLine)
{
  CLoopbackTcpServer server(Answering(PatternBody(1000)));
  // Has to come before Initialize, which would otherwise create a plain CCurlInstance.
  instance = std::make_unique<CRefusingInstance>(&logger, mutex);
  Initialize(server.Url());
  ASSERT_TRUE(instance->StartReceivingData());
  ASSERT_TRUE(WaitForState(CURL_STATE_RECEIVED));
  EXPECT_EQ(CURLE_WRITE_ERROR, instance->GetDownloadResponse()->GetResultCode());
  EXPECT_TRUE(instance->StopReceivingData());
  // A write error comes from the instance's own refusal, so it is kept in the result code but not
  // logged as a receive error.
  EXPECT_FALSE(LogHas(L"error while receiving data"));
}

TEST_F(CurlInstanceTest, BufferThatCannotGrowRefusesTheBlockAndSaysSo)
{
  Initialize(L"http://127.0.0.1:9/");
  const std::string block = PatternBody(300000);
  // Makes the growth for this block fail. The -1 below must lift it again, or the later blocks
  // could not grow the buffer either.
  PlatformFailAllocationAfter(0);
  EXPECT_EQ(0u, instance->CurlReceiveData(block.data(), block.size()));
  PlatformFailAllocationAfter(-1);
  EXPECT_TRUE(LogHas(L"Velmora_Protocol_Rtsp: instance 'Main': CurlReceiveData(): resizing of buffer unsuccessful"));
  EXPECT_EQ("", ReceivedBytes());
  // The next block grows the buffer to the larger of twice its size and what is needed.
  EXPECT_EQ(block.size(), instance->CurlReceiveData(block.data(), block.size()));
  // What is needed counts as the current size plus the block. Here that is the initial size plus
  // 300000, which exceeds twice the initial size.
  EXPECT_EQ(CURL_BUFFER_SIZE_INITIAL + block.size(), instance->GetDownloadResponse()->GetReceivedData()->GetSize());
  EXPECT_EQ(block.size(), instance->CurlReceiveData(block.data(), block.size()));
  // Now doubling wins: twice the size is two initial sizes plus 600000, while size plus block is
  // one initial size plus 600000.
  EXPECT_EQ(2 * (CURL_BUFFER_SIZE_INITIAL + block.size()), instance->GetDownloadResponse()->GetReceivedData()->GetSize());
  EXPECT_TRUE(ReceivedBytes() == block + block);
}

// Opens the raw connection as a connect-only caller does.
void Connect(CCurlInstance &instance)
{
  // With CONNECT_ONLY, curl_easy_perform returns once the connection stands and sends no HTTP
  // request. The handle keeps the socket for SendData and ReadData.
  ASSERT_EQ(CURLE_OK, curl_easy_setopt(instance.curl, CURLOPT_CONNECT_ONLY, 1L));
  ASSERT_EQ(CURLE_OK, curl_easy_perform(instance.curl));
}

TEST_F(CurlInstanceTest, ReadDataGivesWhatArrivesAndRefusesAnEmptyBuffer)
{
  CLoopbackTcpServer server([](int client, const std::atomic<bool> &stop) {
    curltest::SendAll(client, "hello", stop);
    curltest::HoldUntilStopped(client, stop);
  });
  Initialize(server.Url());
  Connect(*instance);
  char buffer[64];
  // The return value carries three meanings: a positive byte count, 0 for nothing waiting, and a
  // negated CURLcode for an error.
  EXPECT_EQ(-CURLE_OUT_OF_MEMORY, instance->ReadData(buffer, 0));
  EXPECT_EQ(-CURLE_OUT_OF_MEMORY, instance->ReadData(nullptr, sizeof(buffer)));
  int64_t count = 0;
  const DWORD start = GetTickCount();
  // 0 means that "hello" has not arrived yet. An error also ends the loop, as it is negative, and
  // then fails the check for 5.
  while ((count = instance->ReadData(buffer, sizeof(buffer))) == 0 && GetTickCount() - start < 10000)
    Sleep(2);
  ASSERT_EQ(5, count);
  EXPECT_EQ("hello", std::string(buffer, 5));
  EXPECT_EQ(5u, instance->receivedBytes);
  // Nothing more waiting: a would-block read gives 0 bytes.
  EXPECT_EQ(0, instance->ReadData(buffer, sizeof(buffer)));
}

TEST_F(CurlInstanceTest, SendDataHandsOverTheWholeBlock)
{
  // Declared before the server, so it is destroyed after it; the handler writes to it through a
  // reference.
  std::atomic<size_t> arrived{0};
  CLoopbackTcpServer server([&arrived](int client, const std::atomic<bool> &stop) {
    char chunk[65536];
    while (curltest::WaitReadable(client, stop))
    {
      const ssize_t count = recv(client, chunk, sizeof(chunk), 0);
      if (count <= 0)
        return;
      arrived += static_cast<size_t>(count);
    }
  });
  Initialize(server.Url());
  Connect(*instance);
  // Far more than the connection's buffers hold, so libcurl takes it in parts.
  const std::string block = PatternBody(16 * 1024 * 1024);
  EXPECT_EQ(CURLE_OK, instance->SendData(block.data(), block.size(), 10));
  // A successful send means that the data was handed over, not that the peer has read it, so the
  // count may still be rising.
  const DWORD start = GetTickCount();
  while (arrived < block.size() && GetTickCount() - start < 10000)
    Sleep(2);
  EXPECT_EQ(block.size(), arrived.load());
}

TEST_F(CurlInstanceTest, SendDataToAPeerThatDoesNotReadTimesOut)
{
  CLoopbackTcpServer server(curltest::HoldUntilStopped);
  Initialize(server.Url());
  Connect(*instance);
  // More than the socket buffers on both sides take in, so sending stalls when the peer does not
  // read.
  const std::string block(64 * 1024 * 1024, 'x');
  EXPECT_EQ(CURLE_SEND_ERROR, instance->SendData(block.data(), block.size(), 1));
  EXPECT_TRUE(LogHas(L"Velmora_Protocol_Rtsp: instance 'Main': SendData(): error while sending data: 0x8007274C"));
  EXPECT_TRUE(LogHas(L"SendData(): error while sending data: Failed sending data to the peer"));
}

TEST_F(CurlInstanceTest, SendAndReadWithoutAConnectionFail)
{
  Initialize(L"http://127.0.0.1:9/");
  char buffer[8];
  const CURLcode sent = instance->SendData("abc", 3, 1);
  EXPECT_NE(CURLE_OK, sent);
  // CURLE_AGAIN would mean that a retry may help, so a missing connection must not be reported
  // that way.
  EXPECT_NE(CURLE_AGAIN, sent);
  EXPECT_LT(instance->ReadData(buffer, sizeof(buffer)), 0);
}

TEST_F(CurlInstanceTest, WaitForSocketWritable)
{
  CLoopbackTcpServer server(curltest::HoldUntilStopped);
  Initialize(server.Url());
  Connect(*instance);
  curl_socket_t socket = CURL_SOCKET_BAD;
  ASSERT_EQ(CURLE_OK, curl_easy_getinfo(instance->curl, CURLINFO_ACTIVESOCKET, &socket));
  // A zero timeout and an invalid socket are both rejected as arguments, even when the other
  // argument is usable.
  EXPECT_EQ(E_INVALIDARG, CCurlInstance::WaitForSocketWritable(static_cast<SOCKET>(socket), 0));
  EXPECT_EQ(E_INVALIDARG, CCurlInstance::WaitForSocketWritable(INVALID_SOCKET, 1));
  // Nothing has been sent on this new connection, so its send buffer has room and the socket is
  // writable at once.
  EXPECT_EQ(S_OK, CCurlInstance::WaitForSocketWritable(static_cast<SOCKET>(socket), 1));
}

// A worker that tries to stop itself.
class CSelfStoppingInstance : public CCurlInstance
{
public:
  using CCurlInstance::CCurlInstance;
  // Runs on the worker thread. A stop that waited here for the worker to end would wait for
  // itself, so DestroyCurlWorker has to refuse.
  DWORD CurlWorker() override
  {
    this->selfStop = this->DestroyCurlWorker();
    // Set last: once the test sees done, selfStop holds its final value.
    this->done = true;
    return 0;
  }
  std::atomic<HRESULT> selfStop{S_OK};
  std::atomic<bool> done{false};
};

TEST_F(CurlInstanceTest, WorkerCannotStopItself)
{
  auto selfStopping = std::make_unique<CSelfStoppingInstance>(&logger, mutex);
  // Taken before the move, which passes on ownership but leaves the object at the same address.
  // The base pointer cannot reach done and selfStop.
  CSelfStoppingInstance *raw = selfStopping.get();
  instance = std::move(selfStopping);
  Initialize(L"http://127.0.0.1:9/");
  ASSERT_TRUE(instance->StartReceivingData());
  const DWORD start = GetTickCount();
  while (!raw->done && GetTickCount() - start < 10000)
    Sleep(2);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), raw->selfStop.load());
  // After the refusal, a stop from the test thread still works.
  EXPECT_TRUE(instance->StopReceivingData());
}
} // namespace

namespace
{
// Counts what reaches the debug slot.
class CDebugCountingInstance : public CCurlInstance
{
public:
  using CCurlInstance::CCurlInstance;
  void CurlDebug(curl_infotype, const wchar_t *text) override
  {
    this->calls++;
    this->lastText = (text != nullptr) ? text : L"";
  }
  unsigned calls = 0;
  std::wstring lastText;
};
} // namespace

// The debug output is converted and handed over only while the log writes Data lines.
TEST(CurlDebugOutput, ReachesTheSlotOnlyWhenTheLogWritesIt)
{
  // Outlives the loggers, which are built and destroyed once per round of the loop.
  testsupport::TemporaryLogFolder folder;
  HANDLE mutex = CreateMutexW(nullptr, false, nullptr);
  for (const unsigned verbosity : {LOGGER_LEVEL_VERBOSE, LOGGER_LEVEL_DATA})
  {
    CParameterCollection parameters;
    ASSERT_TRUE(parameters.Add(new CParameter(L"LogVerbosity", std::to_wstring(verbosity).c_str())));
    CLogger logger(&parameters);
    CDebugCountingInstance instance(&logger, mutex);
    char block[] = "RTSP/1.0 200 OK";
    // The length leaves out the closing zero, since libcurl hands over debug data as pointer and
    // length without a terminator.
    CCurlInstance::CurlDebugCallback(nullptr, CURLINFO_DATA_IN, block, sizeof(block) - 1, &instance);
    CCurlInstance::CurlDebugCallback(nullptr, CURLINFO_TEXT, block, sizeof(block) - 1, &instance);
    // Both kinds of output count: two calls at the Data level and none at Verbose.
    EXPECT_EQ(instance.calls, (verbosity == LOGGER_LEVEL_DATA) ? 2u : 0u) << verbosity;
    if (verbosity == LOGGER_LEVEL_DATA)
    {
      EXPECT_EQ(instance.lastText, L"RTSP/1.0 200 OK");
    }
  }
  CloseHandle(mutex);
}
