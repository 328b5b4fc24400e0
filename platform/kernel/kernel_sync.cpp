// Critical sections and mutexes of the native kernel stand-in.
#include "kernel_standin.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque), "critical section block too small");

static std::recursive_mutex* csMutex(LPCRITICAL_SECTION cs) {
  return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->opaque));
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { new (cs->opaque) std::recursive_mutex(); }
void EnterCriticalSection(LPCRITICAL_SECTION cs) { csMutex(cs)->lock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) { return csMutex(cs)->try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { csMutex(cs)->unlock(); }
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { csMutex(cs)->~recursive_mutex(); }

namespace standin::kernel {
namespace {

// Lives as long as the calling thread: a mutex keeps a weak reference to its
// owner's, and finds out so that its owner ended.
std::shared_ptr<int> ThreadLifetime() {
  thread_local std::shared_ptr<int> lifetime = std::make_shared<int>(0);
  return lifetime;
}

// A Win32 mutex: owned by one thread at a time, recursively; a wait by the
// owner succeeds at once. A mutex whose owner thread ended without releasing
// it is abandoned: the next wait takes it over and answers WAIT_ABANDONED.
class Mutex {
 public:
  explicit Mutex(std::string name) : name_(std::move(name)) {}

  DWORD wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(m_);
    const auto self = std::this_thread::get_id();
    auto abandoned = [&] { return count_ > 0 && owner_ != self && ownerLifetime_.expired(); };
    auto free = [&] { return count_ == 0 || owner_ == self || abandoned(); };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The end of an owner is not signalled: a waiter looks again now and then.
    while (!free()) {
      auto slice = std::chrono::steady_clock::duration(std::chrono::milliseconds(10));
      if (milliseconds != INFINITE) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return WAIT_TIMEOUT;
        if (deadline - now < slice) slice = deadline - now;
      }
      cv_.wait_for(lock, slice);
    }
    const bool wasAbandoned = abandoned();
    if (wasAbandoned) count_ = 0;
    if (count_ == 0) ownerLifetime_ = ThreadLifetime();
    owner_ = self;
    ++count_;
    return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
  }

  bool unlock() {
    std::lock_guard<std::mutex> lock(m_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ == 0) cv_.notify_one();
    return true;
  }

  const std::string name_;
  int handles = 1;  // guarded by namesMutex()

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::thread::id owner_;
  std::weak_ptr<int> ownerLifetime_;
  int count_ = 0;
};

std::mutex& namesMutex() {
  static std::mutex m;
  return m;
}
std::map<std::string, Mutex*>& names() {
  static std::map<std::string, Mutex*> n;
  return n;
}

// Named mutexes stay findable while any handle to them is open.
class NamedMutexHandle final : public KernelObject {
 public:
  explicit NamedMutexHandle(Mutex* m) : m_(m) {}
  ~NamedMutexHandle() override {
    std::lock_guard<std::mutex> lock(namesMutex());
    if (--m_->handles == 0) {
      if (!m_->name_.empty()) names().erase(m_->name_);
      delete m_;
    }
  }
  DWORD wait(DWORD ms) override { return m_->wait(ms); }
  Mutex* mutex() const { return m_; }

 private:
  Mutex* m_;
};

}  // namespace
}  // namespace standin::kernel

using namespace standin::kernel;

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  Mutex* mutex = nullptr;
  bool existed = false;
  {
    std::lock_guard<std::mutex> lock(namesMutex());
    std::string key = name ? name : "";
    if (!key.empty()) {
      auto it = names().find(key);
      if (it != names().end()) {
        mutex = it->second;
        ++mutex->handles;
        existed = true;
      }
    }
    if (!mutex) {
      mutex = new Mutex(key);
      if (!key.empty()) names()[key] = mutex;
    }
  }
  HANDLE h = makeHandle(new NamedMutexHandle(mutex));
  if (initialOwner && !existed) mutex->wait(INFINITE);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReleaseMutex(HANDLE handle) {
  HandleRef ref(handle);
  auto* m = ref.asOrInvalid<NamedMutexHandle>();
  if (!m) return FALSE;
  if (!m->mutex()->unlock()) {
    SetLastError(288);  // ERROR_NOT_OWNER
    return FALSE;
  }
  return TRUE;
}
