// Handle table, last error, interlocked counters, timing and version query of
// the native kernel stand-in.
#include "kernel_standin.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace standin::kernel {
namespace {

std::mutex& tableMutex() {
  static std::mutex m;
  return m;
}
// Holds each object whose handle is open; a handle is valid only while its object is in this set.
// Access it only under tableMutex().
std::unordered_set<KernelObject*>& table() {
  static std::unordered_set<KernelObject*> t;
  return t;
}

}  // namespace

// Operations that an object type does not override fail with ERROR_INVALID_HANDLE, so reading from
// an event ends like using a bad handle.
DWORD KernelObject::wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}
BOOL KernelObject::read(void*, DWORD, DWORD*, OVERLAPPED*) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
BOOL KernelObject::write(const void*, DWORD, DWORD*, OVERLAPPED*) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}
BOOL KernelObject::ioControl(DWORD, void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED*) {
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

HANDLE makeHandle(KernelObject* object) {
  std::lock_guard<std::mutex> lock(tableMutex());
  table().insert(object);
  return static_cast<HANDLE>(object);
}

KernelObject* refHandle(HANDLE handle) {
  auto* object = static_cast<KernelObject*>(handle);
  std::lock_guard<std::mutex> lock(tableMutex());
  // The pointer is only looked up here, so a handle no longer in the table is refused without
  // touching its object.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || table().count(object) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Taken under the table lock: otherwise a CloseHandle on another thread could drop the last
  // reference between the lookup and this line. The caller gives it back with unref().
  object->addRef();
  return object;
}

void unref(KernelObject* object) {
  if (object->release()) delete object;
}

size_t liveHandleCount() {
  std::lock_guard<std::mutex> lock(tableMutex());
  return table().size();
}

}  // namespace standin::kernel

using namespace standin::kernel;

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

BOOL CloseHandle(HANDLE handle) {
  auto* object = static_cast<KernelObject*>(handle);
  {
    std::lock_guard<std::mutex> lock(tableMutex());
    // Of two threads closing the same handle, one erases the entry and goes on; the other finds
    // nothing and fails.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || table().erase(object) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  // Runs outside the table lock, which is not recursive: an object that closes another handle
  // while ending would deadlock under it.
  object->closed();
  unref(object);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  HandleRef ref(handle);
  if (!ref.get()) return WAIT_FAILED;
  return ref.get()->wait(milliseconds);
}

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  // A failed exchange stores the value it found here, so the old value is returned either way.
  // With comparand 5, a target of 5 is replaced and gives 5; a target of 7 stays and gives 7.
  LONG expected = comparand;
  __atomic_compare_exchange_n(target, &expected, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

DWORD GetTickCount() {
  using namespace std::chrono;
  // The cast wraps after 2^32 ms, about 49.7 days, so measure intervals by unsigned subtraction.
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
  if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 1;
  info->dwBuildNumber = 7601;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = '\0';
  return TRUE;
}
