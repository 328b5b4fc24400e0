// IO completion ports, overlapped requests and IO control dispatch of the
// native kernel stand-in.
#include "kernel_overlapped.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace standin::kernel {

class CompletionPort final : public KernelObject {
 public:
  struct Packet {
    DWORD bytes;
    ULONG_PTR key;
    OVERLAPPED* overlapped;
    DWORD error;
  };

  void post(const Packet& packet) {
    std::lock_guard<std::mutex> lock(m_);
    queue_.push_back(packet);
    cv_.notify_one();
  }

  bool take(DWORD milliseconds, Packet* packet) {
    std::unique_lock<std::mutex> lock(m_);
    auto ready = [&] { return !queue_.empty(); };
    if (milliseconds == INFINITE) cv_.wait(lock, ready);
    else if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) return false;
    *packet = queue_.front();
    queue_.pop_front();
    return true;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Packet> queue_;
};

OverlappedFile::~OverlappedFile() {
  if (port_) unref(port_);
}

bool OverlappedFile::associate(CompletionPort* port, ULONG_PTR key) {
  std::lock_guard<std::mutex> lock(m_);
  if (port_) return false;
  port->addRef();
  port_ = port;
  key_ = key;
  return true;
}

BOOL OverlappedFile::read(void* buffer, DWORD count, DWORD* done, OVERLAPPED* overlapped) {
  return start(Kind::Read, 0, nullptr, 0, buffer, count, done, overlapped);
}

BOOL OverlappedFile::write(const void* buffer, DWORD count, DWORD* done, OVERLAPPED* overlapped) {
  return start(Kind::Write, 0, buffer, count, nullptr, 0, done, overlapped);
}

BOOL OverlappedFile::ioControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                               OVERLAPPED* overlapped) {
  return start(Kind::IoControl, code, in, inSize, out, outSize, returned, overlapped);
}

// Copies the answer to the caller and signals the completion. Called with the
// lock held; the pending record leaves the list.
void OverlappedFile::finish(Pending& pending, const Answer& answer) {
  if (pending.out && pending.outSize) {
    size_t n = std::min<size_t>(answer.out.size(), pending.outSize);
    if (n) std::memcpy(pending.out, answer.out.data(), n);
  }
  pending_.erase(std::remove(pending_.begin(), pending_.end(), &pending), pending_.end());
  if (OVERLAPPED* ov = pending.overlapped) {
    ov->Internal = answer.error;
    ov->InternalHigh = answer.bytes;
    if (ov->hEvent) SetEvent(ov->hEvent);
    if (port_) port_->post({answer.bytes, key_, ov, answer.error});
    delete &pending;
  } else {
    pending.answer = answer;
    pending.done = true;
    cv_.notify_all();
  }
}

BOOL OverlappedFile::start(Kind kind, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD* done, OVERLAPPED* overlapped) {
  if (done) *done = 0;
  if ((inSize && !in) || (outSize && !out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Request request;
  request.kind = kind;
  request.code = code;
  if (inSize) request.in.assign(static_cast<const uint8_t*>(in), static_cast<const uint8_t*>(in) + inSize);
  request.outSize = outSize;
  if (kind == Kind::IoControl && outSize)
    request.outInitial.assign(static_cast<const uint8_t*>(out), static_cast<const uint8_t*>(out) + outSize);

  // Listed before the device sees it, so that the device may complete it from
  // another thread at any moment.
  std::unique_ptr<Pending> local;
  Pending* pending = new Pending{0, out, outSize, overlapped, false, {}};
  if (!overlapped) local.reset(pending);
  {
    std::lock_guard<std::mutex> lock(m_);
    if (closed_) {
      if (overlapped) delete pending;
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    request.id = pending->id = nextId_++;
    pending_.push_back(pending);
    if (overlapped) {
      overlapped->Internal = ERROR_IO_PENDING;
      overlapped->InternalHigh = 0;
    }
  }

  Answer answer = submit(request);

  std::unique_lock<std::mutex> lock(m_);
  const bool listed = std::find(pending_.begin(), pending_.end(), pending) != pending_.end();
  if (!answer.pending) {
    if (!listed) return FALSE;  // the device both answered and completed it: a device fault
    if (answer.error != ERROR_SUCCESS) {
      // Refused at once: no completion is signalled.
      pending_.erase(std::remove(pending_.begin(), pending_.end(), pending), pending_.end());
      if (overlapped) delete pending;
      SetLastError(answer.error);
      return FALSE;
    }
    if (done) *done = answer.bytes;
    finish(*pending, answer);
    return TRUE;
  }
  if (overlapped) {
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  cv_.wait(lock, [&] { return pending->done; });
  if (pending->answer.error != ERROR_SUCCESS) {
    SetLastError(pending->answer.error);
    return FALSE;
  }
  if (done) *done = pending->answer.bytes;
  return TRUE;
}

bool OverlappedFile::complete(uint64_t id, const Answer& answer) {
  std::lock_guard<std::mutex> lock(m_);
  for (Pending* pending : pending_) {
    if (pending->id == id) {
      finish(*pending, answer);
      return true;
    }
  }
  return false;
}

void OverlappedFile::cancelAll() {
  std::vector<uint64_t> ids;
  {
    std::lock_guard<std::mutex> lock(m_);
    Answer aborted;
    aborted.error = ERROR_OPERATION_ABORTED;
    while (!pending_.empty()) {
      ids.push_back(pending_.front()->id);
      finish(*pending_.front(), aborted);
    }
  }
  for (uint64_t id : ids) cancelled(id);
}

void OverlappedFile::closed() {
  {
    std::lock_guard<std::mutex> lock(m_);
    closed_ = true;
  }
  cancelAll();
}

}  // namespace standin::kernel

using namespace standin::kernel;

HANDLE CreateIoCompletionPort(HANDLE file, HANDLE existingPort, ULONG_PTR completionKey, DWORD) {
  if (file == INVALID_HANDLE_VALUE) {
    if (existingPort) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return makeHandle(new CompletionPort());
  }
  HandleRef fileRef(file);
  auto* overlapped = fileRef.as<OverlappedFile>();
  if (!overlapped) {
    SetLastError(fileRef.get() ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  HANDLE port = existingPort;
  if (!port) port = makeHandle(new CompletionPort());
  HandleRef portRef(port);
  auto* completion = portRef.as<CompletionPort>();
  if (!completion || !overlapped->associate(completion, completionKey)) {
    if (!existingPort) CloseHandle(port);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return port;
}

BOOL GetQueuedCompletionStatus(HANDLE port, LPDWORD bytes, PULONG_PTR completionKey, LPOVERLAPPED* overlapped,
                               DWORD milliseconds) {
  if (overlapped) *overlapped = nullptr;
  HandleRef ref(port);
  auto* completion = ref.as<CompletionPort>();
  if (!completion || !bytes || !completionKey || !overlapped) {
    SetLastError(completion ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  CompletionPort::Packet packet{};
  if (!completion->take(milliseconds, &packet)) {
    SetLastError(WAIT_TIMEOUT);
    return FALSE;
  }
  *bytes = packet.bytes;
  *completionKey = packet.key;
  *overlapped = packet.overlapped;
  if (packet.error != ERROR_SUCCESS) {
    SetLastError(packet.error);
    return FALSE;
  }
  return TRUE;
}

BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytes, ULONG_PTR completionKey, LPOVERLAPPED overlapped) {
  HandleRef ref(port);
  auto* completion = ref.asOrInvalid<CompletionPort>();
  if (!completion) return FALSE;
  completion->post({bytes, completionKey, overlapped, ERROR_SUCCESS});
  return TRUE;
}

BOOL GetOverlappedResult(HANDLE file, LPOVERLAPPED overlapped, LPDWORD bytes, BOOL wait) {
  if (!overlapped || !bytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (overlapped->Internal == ERROR_IO_PENDING) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    HANDLE waitOn = overlapped->hEvent ? overlapped->hEvent : file;
    while (overlapped->Internal == ERROR_IO_PENDING) {
      if (WaitForSingleObject(waitOn, 10) == WAIT_FAILED) Sleep(1);
    }
  }
  *bytes = static_cast<DWORD>(overlapped->InternalHigh);
  if (overlapped->Internal != ERROR_SUCCESS) {
    SetLastError(static_cast<DWORD>(overlapped->Internal));
    return FALSE;
  }
  return TRUE;
}

BOOL CancelIo(HANDLE file) {
  HandleRef ref(file);
  auto* overlapped = ref.asOrInvalid<OverlappedFile>();
  if (!overlapped) return FALSE;
  overlapped->cancelAll();
  return TRUE;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped) {
  HandleRef ref(device);
  if (!ref.get()) return FALSE;
  return ref.get()->ioControl(code, in, inSize, out, outSize, returned, overlapped);
}

namespace {
char g_mainModule;

// The shared libraries GetModuleHandleExA has named, by their load address.
std::mutex g_modulesMutex;
std::map<HMODULE, std::string> g_modules;

DWORD copyName(const std::string& path, LPSTR name, DWORD size) {
  size_t n = std::min(path.size(), static_cast<size_t>(size - 1));
  std::memcpy(name, path.data(), n);
  name[n] = '\0';
  return static_cast<DWORD>(n);
}
}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(&g_mainModule);
}

BOOL GetModuleHandleExA(DWORD flags, LPCSTR name, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)) {
    *module = GetModuleHandleA(name);
    return *module ? TRUE : FALSE;
  }
  Dl_info info{};
  if (!name || !dladdr(name, &info) || !info.dli_fbase) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The program itself is the main module; a shared library answers its load
  // address, remembered with its path.
  char program[4096];
  ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
  program[n < 0 ? 0 : n] = '\0';
  char resolved[4096];
  const bool named = info.dli_fname && info.dli_fname[0] == '/' && ::realpath(info.dli_fname, resolved);
  if (!named || std::strcmp(resolved, program) == 0) {
    *module = GetModuleHandleA(nullptr);
    return TRUE;
  }
  *module = static_cast<HMODULE>(info.dli_fbase);
  std::lock_guard<std::mutex> lock(g_modulesMutex);
  g_modules[*module] = resolved;
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR name, DWORD size) {
  if (!name || size == 0) return 0;
  if (module && module != GetModuleHandleA(nullptr)) {
    std::lock_guard<std::mutex> lock(g_modulesMutex);
    auto it = g_modules.find(module);
    if (it == g_modules.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    return copyName(it->second, name, size);
  }
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n < 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return 0;
  }
  return copyName(std::string(path, static_cast<size_t>(n)), name, size);
}
