// Threads and events of the native kernel stand-in.
#include "kernel_standin.h"

#include <process.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace standin::kernel {
namespace {

// Waits on `cv` until `ready` holds or `milliseconds` pass; INFINITE waits
// for ever.
template <class Ready>
bool waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds, Ready ready) {
  // INFINITE is the largest DWORD and would otherwise count as a finite wait of about 49.7 days.
  if (milliseconds == INFINITE) {
    cv.wait(lock, ready);
    return true;
  }
  // Returns the last result of `ready`, so a timeout of 0 is a plain poll and a condition met just
  // at the deadline still counts.
  return cv.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

// A thread is signalled once its start routine has returned.
class ThreadObject final : public KernelObject {
 public:
  DWORD wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(m_);
    // Nothing clears finished_, so each wait after the end succeeds at once.
    return waitFor(cv_, lock, milliseconds, [&] { return finished_; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
  void finish(DWORD code) {
    std::lock_guard<std::mutex> lock(m_);
    exitCode_ = code;
    finished_ = true;
    cv_.notify_all();
  }
  DWORD exitCode() {
    std::lock_guard<std::mutex> lock(m_);
    return finished_ ? exitCode_ : STILL_ACTIVE;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool finished_ = false;
  DWORD exitCode_ = 0;
};

class EventObject final : public KernelObject {
 public:
  EventObject(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}
  DWORD wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(m_);
    if (!waitFor(cv_, lock, milliseconds, [&] { return signalled_; })) return WAIT_TIMEOUT;
    // An auto-reset event is consumed under the same lock that saw it set, so one set() releases
    // one waiter. Signals do not add up: two set() calls before a wait still release only one.
    if (!manualReset_) signalled_ = false;
    return WAIT_OBJECT_0;
  }
  void set() {
    std::lock_guard<std::mutex> lock(m_);
    signalled_ = true;
    if (manualReset_) cv_.notify_all();
    else cv_.notify_one();
  }
  void reset() {
    std::lock_guard<std::mutex> lock(m_);
    signalled_ = false;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  const bool manualReset_;
  bool signalled_;
};

// Starts at 1 because CreateThread reads 0 as "the new thread has not reported its id yet".
std::atomic<DWORD> g_nextThreadId{1};

}  // namespace
}  // namespace standin::kernel

using namespace standin::kernel;

DWORD GetCurrentThreadId() {
  // Drawn on a thread's first call and fixed for its lifetime.
  thread_local DWORD id = g_nextThreadId.fetch_add(1);
  return id;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD,
                    LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* thread = new ThreadObject();
  HANDLE handle = makeHandle(thread);
  // The handle's own reference goes with CloseHandle; this second one keeps the object alive for
  // finish() when the handle is closed while the thread still runs.
  thread->addRef();  // held by the running thread
  std::atomic<DWORD> id{0};
  std::mutex startedMutex;
  std::condition_variable started;
  try {
    // The id, mutex and condition variable are locals of the creator, captured by reference. The
    // thread may use them only in its first block, since CreateThread can return once the id is
    // set.
    std::thread([thread, start, parameter, &id, &startedMutex, &started] {
      {
        std::lock_guard<std::mutex> lock(startedMutex);
        id = GetCurrentThreadId();
        // Notified with the lock held, so the creator cannot wake, return and destroy the
        // condition variable during the call.
        started.notify_one();
      }
      DWORD code = start(parameter);
      thread->finish(code);
      unref(thread);
    }).detach();
  } catch (...) {
    // The thread never started, so its reference is dropped here and CloseHandle drops the other.
    // The error is set last so that neither call can overwrite it.
    unref(thread);
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  {
    std::unique_lock<std::mutex> lock(startedMutex);
    started.wait(lock, [&] { return id.load() != 0; });
  }
  if (threadId) *threadId = id;
  return handle;
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  HandleRef ref(handle);
  auto* thread = ref.as<ThreadObject>();
  if (!thread || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = thread->exitCode();
  return TRUE;
}

namespace {
struct CrtStart {
  unsigned(__stdcall* start)(void*);
  void* argument;
};
DWORD WINAPI crtThread(LPVOID parameter) {
  CrtStart crt = *static_cast<CrtStart*>(parameter);
  // The copy lets the heap block go before the start routine runs; from here on nobody else has to
  // free it.
  delete static_cast<CrtStart*>(parameter);
  return crt.start(crt.argument);
}
}  // namespace

uintptr_t _beginthreadex(void*, unsigned, unsigned(__stdcall* start)(void*), void* argument, unsigned,
                         unsigned* threadId) {
  if (!start) return 0;
  auto* crt = new CrtStart{start, argument};
  DWORD id = 0;
  HANDLE handle = CreateThread(nullptr, 0, crtThread, crt, 0, &id);
  if (!handle) {
    // crtThread did not run, so the block still belongs to this function.
    delete crt;
    return 0;
  }
  if (threadId) *threadId = id;
  return reinterpret_cast<uintptr_t>(handle);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR) {
  SetLastError(ERROR_SUCCESS);
  return makeHandle(new EventObject(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE handle) {
  HandleRef ref(handle);
  auto* event = ref.asOrInvalid<EventObject>();
  if (!event) return FALSE;
  event->set();
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  HandleRef ref(handle);
  auto* event = ref.asOrInvalid<EventObject>();
  if (!event) return FALSE;
  event->reset();
  return TRUE;
}

// Polls the objects in order; enough for the few waits on several objects the
// code makes. Waiting for all of them is not supported.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (!handles || count == 0 || count > 64 || waitAll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const DWORD start = GetTickCount();
  for (;;) {
    for (DWORD i = 0; i < count; ++i) {
      // A successful poll already takes the object, for instance by resetting an auto-reset event,
      // so the loop returns at once and leaves later handles untouched. When several are
      // signalled, the lowest index wins.
      DWORD r = WaitForSingleObject(handles[i], 0);
      if (r == WAIT_OBJECT_0) return WAIT_OBJECT_0 + i;
      if (r == WAIT_ABANDONED) return WAIT_ABANDONED + i;
      if (r == WAIT_FAILED) return WAIT_FAILED;
    }
    // Checked after a full pass, so a timeout of 0 still polls each handle once. Unsigned
    // subtraction survives the tick wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (milliseconds != INFINITE && GetTickCount() - start >= milliseconds) return WAIT_TIMEOUT;
    Sleep(1);
  }
}
