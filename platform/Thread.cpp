/*
 * Runs a routine on a POSIX thread and gives the caller a handle to wait on, ask for the exit code
 * and close. CreateThread builds one ThreadState shared by both sides. ThreadMain records the
 * start and the end of the routine in it under its mutex and signals the condition variable, while
 * CThread reads it under the same mutex. Because the state is reference counted, closing the
 * handle early leaves the running thread with valid state.
 */
#include "platform/Thread.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

#include "platform/Time.h"

namespace
{
// What the thread and its handle share; it lives as long as either of them.
struct ThreadState
{
  // Set together with parameter before pthread_create and not changed afterwards, so ThreadMain
  // reads both without the lock.
  LPTHREAD_START_ROUTINE start = nullptr;
  void *parameter = nullptr;
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;
  bool finished = false;
  DWORD threadId = 0;
  // A routine that itself returns 259 looks like a running one by this value alone; Wait tells the
  // two apart through finished.
  DWORD exitCode = STILL_ACTIVE;
};

void *ThreadMain(void *argument)
{
  // The routine owns one reference to the shared state for its whole run.
  std::unique_ptr<std::shared_ptr<ThreadState>> holder(static_cast<std::shared_ptr<ThreadState> *>(argument));
  const std::shared_ptr<ThreadState> state = *holder;
  // Frees only the heap-allocated carrier; the local copy keeps the state alive when the handle is
  // closed during the run.
  holder.reset();
  {
    std::lock_guard<std::mutex> guard(state->lock);
    state->threadId = GetCurrentThreadId();
    state->started = true;
  }
  state->changed.notify_all();
  const DWORD exitCode = state->start(state->parameter);
  {
    std::lock_guard<std::mutex> guard(state->lock);
    // Changed under one lock with finished, so a waiter that sees the end also sees the final exit
    // code.
    state->exitCode = exitCode;
    state->finished = true;
  }
  state->changed.notify_all();
  return nullptr;
}

class CThread : public CPlatformObject
{
public:
  explicit CThread(std::shared_ptr<ThreadState> state) : state(std::move(state)) {}

  // Called only after the thread was created. Until then attached is false and the destructor
  // touches no thread.
  void Attach(pthread_t started)
  {
    this->thread = started;
    this->attached = true;
  }

  ~CThread() override
  {
    if (!this->attached)
      return;
    // A thread that has finished its routine is joined so that nothing of it outlives the handle;
    // one that still runs goes on by itself.
    std::unique_lock<std::mutex> guard(this->state->lock);
    const bool finished = this->state->finished;
    guard.unlock();
    // Once finished is set ThreadMain has only its notify and return left, so this join is short.
    if (finished)
      pthread_join(this->thread, nullptr);
    else
      pthread_detach(this->thread);
  }

  DWORD Wait(DWORD milliseconds) override
  {
    std::unique_lock<std::mutex> guard(this->state->lock);
    const auto isFinished = [this] { return this->state->finished; };
    if (milliseconds == INFINITE)
    {
      this->state->changed.wait(guard, isFinished);
      return WAIT_OBJECT_0;
    }
    // The predicate is tested before sleeping, so 0 milliseconds is a plain poll, and a spurious
    // wake-up does not restart the timeout. Nothing is reset, so later waits on an ended thread
    // succeed too.
    return this->state->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), isFinished) ? WAIT_OBJECT_0
                                                                                                      : WAIT_TIMEOUT;
  }

  DWORD ExitCode()
  {
    std::lock_guard<std::mutex> guard(this->state->lock);
    return this->state->exitCode;
  }

  // Blocks until the new thread has stored its own identifier. It must follow a successful
  // creation, since nothing else sets started.
  DWORD WaitForStart()
  {
    std::unique_lock<std::mutex> guard(this->state->lock);
    this->state->changed.wait(guard, [this] { return this->state->started; });
    return this->state->threadId;
  }

private:
  pthread_t thread{};
  bool attached = false;
  std::shared_ptr<ThreadState> state;
};

DWORD ErrorFromThreadCreation(int error)
{
  switch (error)
  {
  case EAGAIN:
    return ERROR_NOT_ENOUGH_MEMORY;
  case EPERM:
    return ERROR_ACCESS_DENIED;
  // Covers, for example, EINVAL for a stack size that pthread_attr_setstacksize refuses.
  default:
    return ERROR_INVALID_PARAMETER;
  }
}

// Starts the thread; 0 or the pthread error number.
int StartThread(size_t stackSize, std::shared_ptr<ThreadState> *argument, pthread_t *thread)
{
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error != 0)
    return error;
  if (stackSize != 0)
    error = pthread_attr_setstacksize(&attributes, stackSize);
  if (error == 0)
    error = pthread_create(thread, &attributes, ThreadMain, argument);
  pthread_attr_destroy(&attributes);
  return error;
}
} // namespace

HANDLE CreateThread(void *, size_t stackSize, LPTHREAD_START_ROUTINE start, void *parameter, DWORD creationFlags,
                    DWORD *threadId)
{
  if (start == nullptr || creationFlags != 0)
  {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<ThreadState> state(new (std::nothrow) ThreadState());
  // pthread_create passes a single pointer, so the thread's reference travels in a heap-allocated
  // shared_ptr that ThreadMain deletes.
  std::unique_ptr<std::shared_ptr<ThreadState>> argument(new (std::nothrow) std::shared_ptr<ThreadState>(state));
  if (state == nullptr || argument == nullptr)
  {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  state->start = start;
  state->parameter = parameter;
  // The handle is made before the thread so that a refused allocation cannot strand a running thread.
  std::unique_ptr<CThread> handle(new (std::nothrow) CThread(state));
  if (handle == nullptr)
  {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  pthread_t thread{};
  const int error = StartThread(stackSize, argument.get(), &thread);
  if (error != 0)
  {
    SetLastError(ErrorFromThreadCreation(error));
    return nullptr;
  }
  // Given up only after success; on the failure path above the unique_ptr still frees it.
  argument.release(); // the thread owns it now
  handle->Attach(thread);
  CThread *object = handle.release();
  if (threadId != nullptr)
    *threadId = object->WaitForStart();
  return object;
}

bool GetExitCodeThread(HANDLE thread, DWORD *exitCode)
{
  // A handle to another kind of platform object, or a null one, gives null here and is refused.
  CThread *object = dynamic_cast<CThread *>(static_cast<CPlatformObject *>(thread));
  if (object == nullptr || exitCode == nullptr)
  {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  *exitCode = object->ExitCode();
  return true;
}
