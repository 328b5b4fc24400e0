// Native kernel stand-in: the object model behind HANDLE values, for the
// stand-in's own sources and for test doubles that plug devices into it.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace standin::kernel {

// Every HANDLE the stand-in hands out points at one of these. CloseHandle
// drops one reference; the object goes when the last reference does.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // Waitable objects answer WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_ABANDONED.
  virtual DWORD wait(DWORD milliseconds);
  // File-like objects; the defaults fail with ERROR_INVALID_HANDLE.
  virtual BOOL read(void* buffer, DWORD count, DWORD* done, OVERLAPPED* overlapped);
  virtual BOOL write(const void* buffer, DWORD count, DWORD* done, OVERLAPPED* overlapped);
  virtual BOOL ioControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                         OVERLAPPED* overlapped);
  // Called once when the last handle to the object is closed.
  virtual void closed() {}

  void addRef() { refs_.fetch_add(1); }
  bool release() { return refs_.fetch_sub(1) == 1; }

 private:
  std::atomic<int> refs_{1};
};

// Registers an object and answers its handle.
HANDLE makeHandle(KernelObject* object);
// The object behind a live handle with one more reference (null when the
// handle is not live; the last error is then ERROR_INVALID_HANDLE). Pair with
// `unref`.
KernelObject* refHandle(HANDLE handle);
void unref(KernelObject* object);

// RAII access to the object behind a handle.
class HandleRef {
 public:
  explicit HandleRef(HANDLE handle) : object_(refHandle(handle)) {}
  ~HandleRef() {
    if (object_) unref(object_);
  }
  HandleRef(const HandleRef&) = delete;
  HandleRef& operator=(const HandleRef&) = delete;
  KernelObject* get() const { return object_; }
  template <class T>
  T* as() const {
    return dynamic_cast<T*>(object_);
  }
  // The same; when the handle is not an object of that kind, null with
  // ERROR_INVALID_HANDLE as the last error.
  template <class T>
  T* asOrInvalid() const {
    T* object = as<T>();
    if (!object) SetLastError(ERROR_INVALID_HANDLE);
    return object;
  }

 private:
  KernelObject* object_;
};

// Opens device paths (names beginning with \\.\ or \\?\). Answers a new
// object, or null with the last error set. Tests install their simulator here.
using DeviceOpener = std::function<KernelObject*(const std::string& name, DWORD access, DWORD flags)>;
void setDeviceOpener(DeviceOpener opener);

// How many handles are live: tests use it to find leaks.
size_t liveHandleCount();

}  // namespace standin::kernel
